# SPDX-License-Identifier: MIT
# The runtime-missing dialog of kestor.exe on a real display (Xvfb), read back
# by window_probe.exe and dismissed with real input; each case in the
# end-to-end sandbox (tests/e2e/sandbox.sh), with a wine prefix of its own
# that one case at a time uses.
add_executable(kestor_window_probe window_probe.cpp)
target_link_options(kestor_window_probe PRIVATE -municode)

foreach(dialog_case windows.dialog_link_then_ok windows.dialog_escape)
  add_test(NAME ${dialog_case}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/e2e/sandbox.sh /usr/bin/python3 -B
                   ${CMAKE_CURRENT_SOURCE_DIR}/dialog_cases.py --kestor $<TARGET_FILE:kestor>
                   --probe $<TARGET_FILE:kestor_window_probe>
                   --prefix ${CMAKE_CURRENT_BINARY_DIR}/wine-dialog
                   --shots ${CMAKE_CURRENT_BINARY_DIR} ${dialog_case})
  set_tests_properties(${dialog_case} PROPERTIES LABELS e2e TIMEOUT 300
                                                 RESOURCE_LOCK kestor_wine_dialog_prefix)
endforeach()
