# SPDX-License-Identifier: MIT
# Find in page: the engine's side against doubles of its find session (in
# windows.webview_glue's program), and a window's find bar in a real window.

if(TARGET kestor_webview_tests)
  set(kestor_find_stubs "${CMAKE_CURRENT_BINARY_DIR}/generated/find_stubs.hpp")
  add_custom_command(OUTPUT "${kestor_find_stubs}"
    COMMAND /usr/bin/python3 -B "${CMAKE_CURRENT_LIST_DIR}/make_com_stubs.py"
            "${KESTOR_WEBVIEW2_INCLUDE_DIR}/WebView2.h" "${kestor_find_stubs}"
            ICoreWebView2Find ICoreWebView2FindOptions ICoreWebView2Environment15
    DEPENDS "${CMAKE_CURRENT_LIST_DIR}/make_com_stubs.py" "${KESTOR_WEBVIEW2_INCLUDE_DIR}/WebView2.h"
    COMMENT "Writing stubs of the WebView2 find interfaces for the test doubles"
    VERBATIM)
  target_sources(kestor_webview_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/webview_find_test.cpp
                                              "${kestor_find_stubs}")
endif()

# The bar on the display the window tests use (wine_on_display.sh, 100%).
add_executable(kestor_find_bar_tests ${CMAKE_CURRENT_LIST_DIR}/find_bar_window_test.cpp)
target_link_libraries(kestor_find_bar_tests PRIVATE kestor::backend GTest::gtest GTest::gtest_main)
add_custom_command(TARGET kestor_find_bar_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${KESTOR_WEBVIEW2_LOADER}"
          "$<TARGET_FILE_DIR:kestor_find_bar_tests>"
  VERBATIM)
add_test(NAME windows.find_bar
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/wine_on_display.sh ${CMAKE_BINARY_DIR}/wine/display-96 96
                 $<TARGET_FILE:kestor_find_bar_tests> --gtest_brief=1)
set_tests_properties(windows.find_bar PROPERTIES TIMEOUT 600 RESOURCE_LOCK display-96)
