# SPDX-License-Identifier: MIT
# The web view's keys, zoom and context menu (shell/win32/page_controls.cpp)
# through the WebView2 glue, against the test doubles: a program of its own,
# with stubs of the interfaces only its doubles implement.
set(kestor_page_controls_stubs "${CMAKE_CURRENT_BINARY_DIR}/generated/page_controls_stubs.hpp")
add_custom_command(OUTPUT "${kestor_page_controls_stubs}"
  COMMAND /usr/bin/python3 -B "${CMAKE_CURRENT_SOURCE_DIR}/make_com_stubs.py"
          "${KESTOR_WEBVIEW2_INCLUDE_DIR}/WebView2.h" "${kestor_page_controls_stubs}"
          ICoreWebView2AcceleratorKeyPressedEventArgs2 ICoreWebView2ContextMenuItem
          ICoreWebView2ContextMenuItemCollection ICoreWebView2ContextMenuTarget
          ICoreWebView2ContextMenuRequestedEventArgs ICoreWebView2Environment9
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/make_com_stubs.py" "${KESTOR_WEBVIEW2_INCLUDE_DIR}/WebView2.h"
  COMMENT "Writing stubs of the WebView2 interfaces for the page controls' test doubles"
  VERBATIM)
add_executable(kestor_page_controls_tests
  page_controls_test.cpp
  webview2_fakes.cpp
  "${kestor_webview2_stubs}"
  "${kestor_page_controls_stubs}")
target_include_directories(kestor_page_controls_tests PRIVATE
                           "${CMAKE_CURRENT_BINARY_DIR}/generated")
target_link_libraries(kestor_page_controls_tests PRIVATE kestor::webview_glue GTest::gtest
                                                         GTest::gtest_main)
add_test(NAME windows.page_controls COMMAND kestor_page_controls_tests --gtest_brief=1)
set_tests_properties(windows.page_controls PROPERTIES TIMEOUT 600)
