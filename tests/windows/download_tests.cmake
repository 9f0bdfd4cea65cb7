# SPDX-License-Identifier: MIT
# Downloads on Windows: the web view's side (shell/win32/webview_downloads.cpp)
# against test doubles of the engine's download objects, and the window's
# rows (shell/win32/download_rows.cpp) in a real window. One program on a
# display of its own (Xvfb), as the window tests.
set(kestor_download_stubs "${CMAKE_CURRENT_BINARY_DIR}/generated/download_stubs.hpp")
add_custom_command(OUTPUT "${kestor_download_stubs}"
  COMMAND /usr/bin/python3 -B "${CMAKE_CURRENT_SOURCE_DIR}/make_com_stubs.py"
          "${KESTOR_WEBVIEW2_INCLUDE_DIR}/WebView2.h" "${kestor_download_stubs}"
          ICoreWebView2DownloadStartingEventArgs ICoreWebView2DownloadOperation
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/make_com_stubs.py" "${KESTOR_WEBVIEW2_INCLUDE_DIR}/WebView2.h"
  COMMENT "Writing stubs of the WebView2 download interfaces for the test doubles"
  VERBATIM)
add_executable(kestor_download_tests
  ${CMAKE_CURRENT_LIST_DIR}/webview_downloads_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_rows_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webview2_fakes.cpp
  "${kestor_webview2_stubs}"
  "${kestor_download_stubs}")
target_include_directories(kestor_download_tests PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated")
target_link_libraries(kestor_download_tests PRIVATE kestor::backend GTest::gtest GTest::gtest_main)
add_custom_command(TARGET kestor_download_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${KESTOR_WEBVIEW2_LOADER}"
          "$<TARGET_FILE_DIR:kestor_download_tests>"
  VERBATIM)
add_test(NAME windows.downloads
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/wine_on_display.sh
                 ${CMAKE_BINARY_DIR}/wine/display-96 96
                 $<TARGET_FILE:kestor_download_tests> --gtest_brief=1)
set_tests_properties(windows.downloads PROPERTIES TIMEOUT 600 RESOURCE_LOCK display-96)
