# Turns a list of ASCII lines (one item a line; blank lines and lines starting with "#"
# skipped) into a header holding them as an array of std::string_view:
#
#   cmake -DLIST=refusal_phrases.list -DHEADER=whois/refusal_phrases.h -DNAME=refusalPhrases
#         -P text_list.cmake
#
# The items are looked for anywhere in a text, in any ASCII case, the first item first (as the
# refusal phrases are), so an item that holds an earlier one, or differs from it only in case,
# could never be the one found: it stands in the list twice. Such an item, a line with a byte
# outside printable ASCII, or a list without any item stops the build with the list's line
# named.
cmake_minimum_required(VERSION 3.25)

foreach(var LIST HEADER NAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "text_list.cmake: -D${var}=... is missing")
  endif()
endforeach()

set(items "")
set(line_number 0)
set(count 0)
file(READ "${LIST}" whole)
string(REPLACE ";" "\\;" whole "${whole}")
string(REPLACE "\n" ";" whole_lines "${whole}")
foreach(line IN LISTS whole_lines)
  math(EXPR line_number "${line_number} + 1")
  string(STRIP "${line}" stripped)
  if(stripped STREQUAL "" OR stripped MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^[ -~]+$")
    message(FATAL_ERROR "${LIST}:${line_number}: only printable ASCII may stand in a line")
  endif()
  # Each earlier item in lower case is folded_N, from line line_of_N (N from 1 to count).
  string(TOLOWER "${stripped}" folded)
  if(count GREATER 0)
    foreach(i RANGE 1 ${count})
      if(folded STREQUAL folded_${i})
        message(FATAL_ERROR "${LIST}:${line_number}: \"${stripped}\" is the item of line \
${line_of_${i}} but for the case of its letters; items are matched in any case")
      endif()
      string(FIND "${folded}" "${folded_${i}}" within)
      if(NOT within EQUAL -1)
        message(FATAL_ERROR "${LIST}:${line_number}: \"${stripped}\" holds the item of line \
${line_of_${i}} in some case, which is found first: this item would never be found")
      endif()
    endforeach()
  endif()
  string(REPLACE "\\" "\\\\" escaped "${stripped}")
  string(REPLACE "\"" "\\\"" escaped "${escaped}")
  string(APPEND items "    \"${escaped}\",\n")
  math(EXPR count "${count} + 1")
  set(folded_${count} "${folded}")
  set(line_of_${count} ${line_number})
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${LIST}: no item")
endif()

get_filename_component(list_name "${LIST}" NAME)
file(WRITE "${HEADER}.tmp"
"// Made by cmake/text_list.cmake from ${list_name}; edit the list, not this file.
#pragma once

#include <array>
#include <string_view>

namespace tessaly {

inline constexpr std::array<std::string_view, ${count}> ${NAME}{
${items}};

}  // namespace tessaly
")
file(COPY_FILE "${HEADER}.tmp" "${HEADER}" ONLY_IF_DIFFERENT)
file(REMOVE "${HEADER}.tmp")
