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

# Menus: their layout, and the menu backend on a real window, which wine
# makes only on a display (Xvfb).
add_executable(kestor_win32_menu_tests menus_test.cpp)
target_link_libraries(kestor_win32_menu_tests PRIVATE kestor::backend GTest::gtest
                                                      GTest::gtest_main)
add_test(NAME windows.menus
         COMMAND xvfb-run -a -s "-screen 0 1280x800x24" sh -c "KESTOR_WINE_DISPLAY=$DISPLAY exec \"$@\""
                 sh ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:kestor_win32_menu_tests>
                 --gtest_brief=1)
set_tests_properties(windows.menus PROPERTIES TIMEOUT 300)
