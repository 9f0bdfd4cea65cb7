# SPDX-License-Identifier: MIT
# The Win32 backend's message loop and windows.

# Where a window goes and how far it shrinks: pure arithmetic, with the
# portable unit tests (no display).
target_sources(kestor_unit_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/window_geometry_test.cpp
  ${PROJECT_SOURCE_DIR}/shell/win32/window_geometry.cpp)

# The loop and real windows with a fake web view, on a display of their own
# (Xvfb): once at 100% and once at 150% (144 DPI), where only the window's
# size and its minimum tell something new.
add_executable(kestor_window_tests ${CMAKE_CURRENT_LIST_DIR}/window_loop_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/drop_target_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/window_recovery_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/window_notifications_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/popup_window_test.cpp)
target_link_libraries(kestor_window_tests PRIVATE kestor::backend GTest::gtest GTest::gtest_main)
# The backend's probe imports Microsoft's loader, which goes beside the program.
add_custom_command(TARGET kestor_window_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${KESTOR_WEBVIEW2_LOADER}"
          "$<TARGET_FILE_DIR:kestor_window_tests>"
  VERBATIM)
foreach(dpi 96 144)
  if(dpi EQUAL 96)
    set(name windows.window_loop)
    set(filter "-Win32Popup.*")
  else()
    set(name windows.window_loop_${dpi}dpi)
    set(filter "Win32Window.OpensAtTheRecordSizeInDipsCentredAndKeepsItsMinimum")
  endif()
  add_test(NAME ${name}
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/wine_on_display.sh
                   ${CMAKE_BINARY_DIR}/wine/display-${dpi} ${dpi}
                   $<TARGET_FILE:kestor_window_tests> --gtest_brief=1 --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 RESOURCE_LOCK display-${dpi})
endforeach()

# The windows of pages' popups, on the same display.
add_test(NAME windows.popup_window
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/wine_on_display.sh ${CMAKE_BINARY_DIR}/wine/display-96 96
                 $<TARGET_FILE:kestor_window_tests> --gtest_brief=1 --gtest_filter=Win32Popup.*)
set_tests_properties(windows.popup_window PROPERTIES TIMEOUT 600 RESOURCE_LOCK display-96)
