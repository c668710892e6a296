# Turns src/whois/whois_servers.list into the header that holds the compiled WHOIS server
# table, registrarWhoisHost and the servers' options. The build runs it whenever the list
# changes:
#
#   cmake -DLIST=whois_servers.list -DHEADER=whois/whois_server_table.h -DICONV=/usr/bin/iconv
#         -P whois_server_table.cmake
#
# ASCII keys are copied as they are; a key with other characters is converted from UTF-8 to
# GBK by iconv and written as \x escapes. Anything the table could not hold stops the build
# with the list's line named: a line of the wrong shape, a server name used before its
# "@name host" line, defined twice or never used, a host that is no host name, a host written
# for two keys instead of named once, a key written twice, a key with a dot, an upper-case
# letter or another character no label holds, a key iconv cannot convert; in the
# [server options] section, a server given twice, a line without options, an unknown option
# or one given twice, a question without exactly one "%s", with bytes outside printable ASCII
# or with a backslash, a charset iconv does not know; and a section of another name.
cmake_minimum_required(VERSION 3.25)

foreach(var LIST HEADER ICONV)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "whois_server_table.cmake: -D${var}=... is missing")
  endif()
endforeach()

set(label_part "[a-z0-9]([a-z0-9-]*[a-z0-9])?")
set(host_pattern "^${label_part}(\\.${label_part})+$")
set(scratch "${HEADER}.key")

function(fail text)
  file(REMOVE "${scratch}" "${scratch}.gbk")
  message(FATAL_ERROR "${LIST}:${line_number}: ${text}")
endfunction()

function(check_host host)
  if(NOT host MATCHES "${host_pattern}")
    fail("\"${host}\" is no host name (lower-case labels of letters, digits and '-', \
joined by dots)")
  endif()
endfunction()

# Sets key_literal to the C++ string literal of the key's GBK bytes and key_hex to those
# bytes in hex.
function(gbk_literal key)
  if(key MATCHES "\\.")
    fail("the key \"${key}\" holds a dot; a key is the last label alone, as in \"com\"")
  endif()
  if(key MATCHES "[A-Z]")
    fail("the key \"${key}\" has upper-case letters; keys are lower case (lookups \
compare bytes)")
  endif()
  if(key MATCHES "^[a-z0-9-]+$")
    string(HEX "${key}" hex)
  else()
    file(WRITE "${scratch}" "${key}")
    execute_process(COMMAND "${ICONV}" -f UTF-8 -t GBK "${scratch}"
                    OUTPUT_FILE "${scratch}.gbk" ERROR_VARIABLE error RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      string(STRIP "${error}" error)
      fail("iconv cannot convert the key \"${key}\" from UTF-8 to GBK: ${error}")
    endif()
    file(READ "${scratch}.gbk" hex HEX)
  endif()

  # Walk the GBK bytes: an ASCII byte stands for itself and must be a label character; a byte
  # of 0x81 or more leads a double-byte character whose second byte may look like ASCII.
  string(LENGTH "${hex}" length)
  set(literal "")
  set(after_escape FALSE)
  set(trail FALSE)
  set(i 0)
  while(i LESS length)
    string(SUBSTRING "${hex}" ${i} 2 byte)
    math(EXPR value "0x${byte}")
    math(EXPR i "${i} + 2")
    if(trail OR value GREATER_EQUAL 128)
      if(trail)
        set(trail FALSE)
      elseif(value GREATER_EQUAL 129)
        set(trail TRUE)
      endif()
      string(TOUPPER "${byte}" byte)
      string(APPEND literal "\\x${byte}")
      set(after_escape TRUE)
      continue()
    endif()
    string(ASCII ${value} char)
    if(NOT char MATCHES "^[a-z0-9-]$")
      fail("the key \"${key}\" holds \"${char}\", which no domain label holds")
    endif()
    # A hex digit right after an escape would extend it, so the literal is split there.
    if(after_escape AND char MATCHES "^[0-9a-f]$")
      string(APPEND literal "\" \"")
    endif()
    string(APPEND literal "${char}")
    set(after_escape FALSE)
  endwhile()
  set(key_literal "\"${literal}\"" PARENT_SCOPE)
  set(key_hex "${hex}" PARENT_SCOPE)
endfunction()

# The options of one line of the [server options] section: "host option=value ...", where a
# value is a word or a text in double quotes. Appends the server's entry to options.
set(option_names domain-query address-query charset)
function(server_options_line line)
  if(NOT line MATCHES "^([^ \t]+)(.*)$")
    fail("\"${line}\" is not \"host option=value ...\"")
  endif()
  set(host "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" rest)
  check_host("${host}")
  if(DEFINED "options_line_of_${host}")
    fail("${host} has options on line ${options_line_of_${host}} already")
  endif()
  set("options_line_of_${host}" ${line_number} PARENT_SCOPE)
  if(rest STREQUAL "")
    fail("${host} has no option; the options are ${option_names}")
  endif()
  foreach(name IN LISTS option_names)
    set("value_${name}" "")
  endforeach()
  set(given "")
  while(NOT rest STREQUAL "")
    if(NOT rest MATCHES "^([^= \t]*)=(\"([^\"]*)\"|([^\" \t]+))(.*)$")
      fail("\"${rest}\" is not option=value or option=\"value\"")
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_3}${CMAKE_MATCH_4}")
    string(STRIP "${CMAKE_MATCH_5}" rest)
    if(NOT name IN_LIST option_names)
      fail("the option \"${name}\" is unknown; the options are ${option_names}")
    endif()
    if(name IN_LIST given)
      fail("the option ${name} is given twice")
    endif()
    list(APPEND given "${name}")
    if(name MATCHES "query$")
      string(REPLACE "%s" "" without "${value}")
      string(LENGTH "${value}" length)
      string(LENGTH "${without}" length_without)
      math(EXPR marks "(${length} - ${length_without}) / 2")
      if(NOT marks EQUAL 1 OR without MATCHES "%")
        fail("the ${name} \"${value}\" needs exactly one %s (where the name goes) and no \
other %")
      endif()
      if(NOT value MATCHES "^[ -~]+$" OR value MATCHES "\\\\")
        fail("the ${name} \"${value}\" may hold only printable ASCII other than \\")
      endif()
    else()
      file(WRITE "${scratch}" "")
      execute_process(COMMAND "${ICONV}" -f "${value}" -t UTF-8 "${scratch}"
                      OUTPUT_QUIET ERROR_VARIABLE error RESULT_VARIABLE status)
      if(NOT status EQUAL 0 OR NOT value MATCHES "^[A-Za-z0-9_.:-]+$")
        fail("iconv knows no charset \"${value}\"")
      endif()
    endif()
    set("value_${name}" "${value}")
  endwhile()
  set(options "${options}    {\"${host}\", \"${value_domain-query}\", \"${value_address-query}\", \
\"${value_charset}\"},\n" PARENT_SCOPE)
endfunction()

file(READ "${LIST}" content)
set(line_number 0)
set(names "")
set(entries "")
set(options "")
set(section "")
while(NOT content STREQUAL "")
  string(FIND "${content}" "\n" end)
  if(end EQUAL -1)
    set(line "${content}")
    set(content "")
  else()
    string(SUBSTRING "${content}" 0 ${end} line)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${content}" ${end} -1 content)
  endif()
  math(EXPR line_number "${line_number} + 1")

  string(FIND "${line}" "#" comment)
  if(NOT comment EQUAL -1)
    string(SUBSTRING "${line}" 0 ${comment} line)
  endif()
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^\\[(.*)\\]$")
    if(NOT CMAKE_MATCH_1 STREQUAL "server options" OR section STREQUAL "server options")
      fail("\"${line}\" is no section; after the table comes one [server options] section")
    endif()
    set(section "${CMAKE_MATCH_1}")
    continue()
  endif()
  if(section STREQUAL "server options")
    server_options_line("${line}")
    continue()
  endif()
  if(NOT line MATCHES "^([^ \t]+)[ \t]+([^ \t]+)$")
    fail("\"${line}\" is not \"key host\", \"key @name\" or \"@name host\"")
  endif()
  set(first "${CMAKE_MATCH_1}")
  set(second "${CMAKE_MATCH_2}")

  # Variables are named after a server name without its "@": host_of_NAME, used_NAME.
  if(first MATCHES "^@")
    if(NOT first MATCHES "^@([a-z][a-z0-9-]*)$")
      fail("\"${first}\" is no server name (@, then lower-case letters, digits and '-')")
    endif()
    set(name "${CMAKE_MATCH_1}")
    if(DEFINED "host_of_${name}")
      fail("${first} is defined twice")
    endif()
    check_host("${second}")
    if(DEFINED "name_of_${second}")
      fail("${second} is named @${name_of_${second}} already")
    endif()
    if(DEFINED "key_of_${second}")
      fail("${second} is written for the key \"${key_of_${second}}\" above; define ${first} \
before its first key")
    endif()
    set("host_of_${name}" "${second}")
    set("name_of_${second}" "${name}")
    set("used_${name}" FALSE)
    list(APPEND names "${name}")
    continue()
  endif()

  gbk_literal("${first}")
  if(DEFINED "line_of_key_${key_hex}")
    fail("the key \"${first}\" is already on line ${line_of_key_${key_hex}}")
  endif()
  set("line_of_key_${key_hex}" ${line_number})

  if(second MATCHES "^@(.*)$")
    set(name "${CMAKE_MATCH_1}")
    if(NOT name MATCHES "^[a-z][a-z0-9-]*$" OR NOT DEFINED "host_of_${name}")
      fail("the server name ${second} is unknown; define it above with \"${second} host\"")
    endif()
    set("used_${name}" TRUE)
    if(name STREQUAL "registrar")
      set(server registrarWhoisHost)
    else()
      set(server "\"${host_of_${name}}\"")
    endif()
  else()
    check_host("${second}")
    if(DEFINED "name_of_${second}")
      fail("${second} is named @${name_of_${second}}; write \"${first} @${name_of_${second}}\"")
    endif()
    if(DEFINED "key_of_${second}")
      fail("${second} is also the server of \"${key_of_${second}}\"; name it once with \
\"@name ${second}\" and give both keys @name")
    endif()
    set("key_of_${second}" "${first}")
    set(server "\"${second}\"")
  endif()

  string(APPEND entries "    {${key_literal}, ${server}},")
  if(NOT first MATCHES "^[a-z0-9-]+$")
    string(APPEND entries "  // ${first}")
  endif()
  string(APPEND entries "\n")
endwhile()
set(line_number "end")

if(NOT DEFINED host_of_registrar)
  fail("the registrar's server is missing; add \"@registrar host\"")
endif()
foreach(name IN LISTS names)
  if(NOT used_${name})
    fail("the server name @${name} is defined but no key uses it")
  endif()
endforeach()
if(entries STREQUAL "")
  fail("the list holds no key")
endif()

string(REGEX MATCHALL "\n" option_lines "${options}")
list(LENGTH option_lines option_count)

file(REMOVE "${scratch}" "${scratch}.gbk")
file(WRITE "${HEADER}.new"
"// Made by the build from src/whois/whois_servers.list (cmake/whois_server_table.cmake): edit
// the list, not this file. Included by whois/whois_servers.h, after WhoisServerEntry and
// WhoisServerOptions.
#pragma once

#include <array>
#include <string_view>

namespace tessaly {

// The host of @registrar in the list.
inline constexpr std::string_view registrarWhoisHost = \"${host_of_registrar}\";

namespace whois_server_list {

// Every key of the list with its server, in the list's order.
inline constexpr WhoisServerEntry entries[] = {
${entries}};

// The servers of the list's [server options] section, in its order.
inline constexpr std::array<WhoisServerOptions, ${option_count}> options{{
${options}}};

}  // namespace whois_server_list
}  // namespace tessaly
")
file(RENAME "${HEADER}.new" "${HEADER}")
