# SPDX-License-Identifier: MIT
# Runs PROGRAM (kestor.exe) under EMULATOR on a machine without the WebView2
# runtime and checks the outcome: exit status 101, the runtime-missing
# dialog's words on standard error (there is no display to show it on), and
# the start-up failure's text.
execute_process(COMMAND ${EMULATOR} "${PROGRAM}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
message(STATUS "exit status ${status}\nstandard output:\n${out}\nstandard error:\n${err}")
if(NOT status EQUAL 101)
  message(FATAL_ERROR "expected exit status 101, got ${status}")
endif()
foreach(expected
    "Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from https://"
    "Failed to setup app: the WebView2 runtime is not available: ")
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "standard error lacks \"${expected}\"")
  endif()
endforeach()
