# Turns a text data file (the root hints, the root's trust anchor) into a header that holds it
# as one constant, so that the program carries its own copy. The build runs it whenever the
# file changes:
#
#   cmake -DINPUT=root_hints.zone -DHEADER=lookup/root_hints.h -DNAME=builtInRootHintsText
#         -P embedded_text.cmake
#
# The file must be printable ASCII with tabs and line feeds (a carriage return is dropped), and
# must not hold the raw string's closing delimiter; anything else stops the build with the
# file's line named.
cmake_minimum_required(VERSION 3.25)

foreach(var INPUT HEADER NAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embedded_text.cmake: -D${var}=... is missing")
  endif()
endforeach()

set(delimiter "tessaly_text")
file(READ "${INPUT}" content)
string(REPLACE "\r" "" content "${content}")
if(content STREQUAL "")
  message(FATAL_ERROR "${INPUT}: the file is empty")
endif()

# Line by line, so that a fault names its line.
string(REPLACE ";" "\\;" escaped "${content}")
string(REPLACE "\n" ";" lines "${escaped}")
set(line_number 0)
foreach(line IN LISTS lines)
  math(EXPR line_number "${line_number} + 1")
  if(NOT line MATCHES "^[\t -~]*$")
    message(FATAL_ERROR "${INPUT}:${line_number}: a byte that is not printable ASCII")
  endif()
  string(FIND "${line}" ")${delimiter}\"" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "${INPUT}:${line_number}: holds \")${delimiter}\"\", which ends the \
constant")
  endif()
endforeach()

get_filename_component(source "${INPUT}" NAME)
file(WRITE "${HEADER}.new"
"// Made by the build from ${source} (cmake/embedded_text.cmake): edit the file, not this one.
#pragma once

#include <string_view>

namespace tessaly {

inline constexpr std::string_view ${NAME} = R\"${delimiter}(${content})${delimiter}\";

}  // namespace tessaly
")
file(RENAME "${HEADER}.new" "${HEADER}")
