# SPDX-License-Identifier: MIT
# Fails unless every version in the resource script RC is VERSION.
file(READ "${RC}" text)
string(REPLACE "." ", " numbers "${VERSION}")
foreach(expected IN ITEMS "FILEVERSION ${numbers}, 0" "PRODUCTVERSION ${numbers}, 0"
                          "\"FileVersion\", \"${VERSION}\"" "\"ProductVersion\", \"${VERSION}\"")
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${RC} lacks ${expected}")
  endif()
endforeach()
if(text MATCHES "@[A-Z_]+@")
  message(FATAL_ERROR "${RC} has an unreplaced variable: ${CMAKE_MATCH_0}")
endif()
