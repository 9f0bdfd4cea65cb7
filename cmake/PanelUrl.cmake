# SPDX-License-Identifier: MIT
# Checks the panel address and puts it in the form the engine writes it, so a
# typo fails at configure time instead of producing a program that opens
# nothing, and the pages of the panel keep the panel's origin: the engine
# reports them with a lower-case scheme and host and without the default
# port, and an address that differs there would make the panel a stranger to
# itself. What cannot be put in that form with certainty is refused.
#
# Sets `out_var` in the caller's scope to the canonical address.
function(kestor_check_panel_url url out_var)
  if(NOT url MATCHES "^[A-Za-z][A-Za-z0-9+.-]*://[^/?#]+(/[^?#]*)?(\\?[^#]*)?(#.*)?$")
    message(FATAL_ERROR
      "KESTOR_PANEL_URL must be an absolute URL such as https://panel.example.com/panel, "
      "but it is '${url}'")
  endif()
  if(url MATCHES "[ \t\r\n\"\\\\]")
    message(FATAL_ERROR "KESTOR_PANEL_URL must not contain spaces, quotes or backslashes: '${url}'")
  endif()

  string(REGEX MATCH "^([^:]+)://([^/?#]+)(.*)$" _ "${url}")
  string(TOLOWER "${CMAKE_MATCH_1}" scheme)
  set(authority "${CMAKE_MATCH_2}")
  set(rest "${CMAKE_MATCH_3}")

  if(NOT scheme MATCHES "^https?$")
    message(FATAL_ERROR "KESTOR_PANEL_URL must be an https (or http) address, but it is '${url}'")
  endif()
  if(authority MATCHES "@")
    message(FATAL_ERROR
      "KESTOR_PANEL_URL must not carry a user name or password, but it is '${url}'")
  endif()

  set(port "")
  if(authority MATCHES "^(.*):([0-9]*)$")
    set(host "${CMAKE_MATCH_1}")
    set(port "${CMAKE_MATCH_2}")
  else()
    set(host "${authority}")
  endif()
  string(TOLOWER "${host}" host)

  # A host name in ASCII (an internationalised name in its xn-- form), or an
  # IPv4 address in dotted decimal. Anything else (escapes, other
  # characters, IPv6 and the other ways of writing IPv4) the engine would
  # rewrite by rules too wide to repeat here.
  if(NOT host MATCHES "^[a-z0-9_-]+(\\.[a-z0-9_-]+)*\\.?$")
    message(FATAL_ERROR
      "KESTOR_PANEL_URL must name its host with ASCII letters, digits, '-', '_' and dots "
      "(an internationalised name in its xn-- form) or as an IPv4 address such as 192.0.2.1; "
      "the host of '${url}' is '${host}'")
  endif()
  string(REGEX REPLACE "\\.$" "" without_dot "${host}")
  string(REGEX MATCH "[^.]*$" last_label "${without_dot}")
  if(last_label MATCHES "^([0-9]+|0x[0-9a-f]*)$")
    # The URL rules read such a host as an IPv4 address in any of several forms.
    set(octet "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])")
    if(NOT host MATCHES "^${octet}\\.${octet}\\.${octet}\\.${octet}$")
      message(FATAL_ERROR
        "KESTOR_PANEL_URL must write an IPv4 host as four decimal numbers from 0 to 255 "
        "without leading zeros, such as 192.0.2.1; the host of '${url}' is '${host}'")
    endif()
  endif()

  if(NOT port STREQUAL "")
    if(port MATCHES "^0." OR NOT port MATCHES "^[0-9]+$" OR port GREATER 65535)
      message(FATAL_ERROR
        "KESTOR_PANEL_URL must have a port from 0 to 65535 without leading zeros, "
        "but it is '${url}'")
    endif()
    if((scheme STREQUAL "https" AND port EQUAL 443) OR (scheme STREQUAL "http" AND port EQUAL 80))
      set(port "")
    endif()
  endif()

  set(canonical "${scheme}://${host}")
  if(NOT port STREQUAL "")
    string(APPEND canonical ":${port}")
  endif()
  string(APPEND canonical "${rest}")
  if(NOT canonical STREQUAL url)
    message(STATUS "KESTOR_PANEL_URL: using '${canonical}', the canonical form of '${url}'")
  endif()
  set(${out_var} "${canonical}" PARENT_SCOPE)
endfunction()
