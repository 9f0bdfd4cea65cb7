# SPDX-License-Identifier: MIT
# Refuses a panel address that is not an absolute URL, so a typo fails at
# configure time instead of producing a program that opens nothing.
function(kestor_check_panel_url url)
  if(NOT url MATCHES "^[A-Za-z][A-Za-z0-9+.-]*://[^/?#]+(/[^?#]*)?(\\?[^#]*)?(#.*)?$")
    message(FATAL_ERROR
      "KESTOR_PANEL_URL must be an absolute URL such as https://panel.example.com/panel, "
      "but it is '${url}'")
  endif()
  if(url MATCHES "[ \t\r\n\"\\\\]")
    message(FATAL_ERROR "KESTOR_PANEL_URL must not contain spaces, quotes or backslashes: '${url}'")
  endif()
endfunction()
