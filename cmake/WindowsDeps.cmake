# SPDX-License-Identifier: MIT
# What the Windows cross build takes from outside the tree, under the target
# names the Linux build gets from its packages:
#  - Boost.JSON and Boost.URL from Debian's headers, compiled header-only into
#    one small library (Boost::json, Boost::url, Boost::headers);
#  - GoogleTest built from Debian's source package (GTest::gtest, ...);
#  - the WebView2 SDK that scripts/restore-webview2.sh restored into the build
#    folder (kestor::webview2: its native headers and the x64 loader).
# Nothing is downloaded here.

# The executable's resources (manifest/kestor.rc.in).
enable_language(RC)

# Debian's Boost headers, seen through a folder of their own so that the rest
# of /usr/include (the host's C library) stays off the cross compiler's path.
set(KESTOR_BOOST_INCLUDE_DIR "/usr/include" CACHE PATH "Folder holding Debian's boost/ headers")
if(NOT EXISTS "${KESTOR_BOOST_INCLUDE_DIR}/boost/json/src.hpp"
   OR NOT EXISTS "${KESTOR_BOOST_INCLUDE_DIR}/boost/url/src.hpp")
  message(FATAL_ERROR "Boost.JSON and Boost.URL headers not found under ${KESTOR_BOOST_INCLUDE_DIR} "
                      "(bash scripts/setup-deps.sh installs them)")
endif()
set(kestor_boost_view "${PROJECT_BINARY_DIR}/boost-include")
file(MAKE_DIRECTORY "${kestor_boost_view}")
file(CREATE_LINK "${KESTOR_BOOST_INCLUDE_DIR}/boost" "${kestor_boost_view}/boost" SYMBOLIC)

add_library(kestor_boost STATIC "${PROJECT_SOURCE_DIR}/cmake/windows/boost_src.cpp")
target_include_directories(kestor_boost SYSTEM PUBLIC "${kestor_boost_view}")
target_compile_definitions(kestor_boost PUBLIC BOOST_ALL_NO_LIB BOOST_JSON_NO_LIB BOOST_URL_NO_LIB)
add_library(Boost::headers ALIAS kestor_boost)
add_library(Boost::json ALIAS kestor_boost)
add_library(Boost::url ALIAS kestor_boost)

# GoogleTest for the cross-built unit tests.
if(KESTOR_BUILD_TESTS)
  set(KESTOR_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "Debian's googletest source package")
  if(NOT EXISTS "${KESTOR_GTEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "GoogleTest sources not found in ${KESTOR_GTEST_SOURCE_DIR} "
                        "(bash scripts/setup-deps.sh installs the googletest package)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory("${KESTOR_GTEST_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()

# The WebView2 SDK: the version is the one the restore project pins.
file(READ "${PROJECT_SOURCE_DIR}/cmake/windows/webview2.csproj" kestor_webview2_project)
if(NOT kestor_webview2_project MATCHES "Include=\"Microsoft.Web.WebView2\" Version=\"([0-9.]+)\"")
  message(FATAL_ERROR "cmake/windows/webview2.csproj names no version of Microsoft.Web.WebView2")
endif()
set(KESTOR_WEBVIEW2_VERSION "${CMAKE_MATCH_1}")
set(KESTOR_WEBVIEW2_SDK_DIR "${PROJECT_BINARY_DIR}/nuget/microsoft.web.webview2/${KESTOR_WEBVIEW2_VERSION}"
    CACHE PATH "The restored Microsoft.Web.WebView2 package (scripts/restore-webview2.sh <build folder>)")
set(KESTOR_WEBVIEW2_INCLUDE_DIR "${KESTOR_WEBVIEW2_SDK_DIR}/build/native/include")
set(KESTOR_WEBVIEW2_LOADER "${KESTOR_WEBVIEW2_SDK_DIR}/runtimes/win-x64/native/WebView2Loader.dll")
if(NOT EXISTS "${KESTOR_WEBVIEW2_INCLUDE_DIR}/WebView2.h" OR NOT EXISTS "${KESTOR_WEBVIEW2_LOADER}")
  message(FATAL_ERROR "The WebView2 SDK ${KESTOR_WEBVIEW2_VERSION} is not in ${KESTOR_WEBVIEW2_SDK_DIR}.\n"
                      "Restore it first: bash scripts/restore-webview2.sh ${PROJECT_BINARY_DIR}\n"
                      "(or point KESTOR_WEBVIEW2_SDK_DIR at a restored Microsoft.Web.WebView2 package)")
endif()
# WebView2.h includes "EventToken.h"; mingw-w64 spells it in lower case.
set(kestor_webview2_compat "${PROJECT_BINARY_DIR}/webview2-compat")
file(CONFIGURE OUTPUT "${kestor_webview2_compat}/EventToken.h"
     CONTENT "#pragma once\n#include <eventtoken.h>\n")
# The loader DLL itself is the import library: the linker reads its exports.
add_library(kestor_webview2 SHARED IMPORTED GLOBAL)
set_target_properties(kestor_webview2 PROPERTIES
  IMPORTED_LOCATION "${KESTOR_WEBVIEW2_LOADER}"
  IMPORTED_IMPLIB "${KESTOR_WEBVIEW2_LOADER}"
  INTERFACE_INCLUDE_DIRECTORIES "${KESTOR_WEBVIEW2_INCLUDE_DIR};${kestor_webview2_compat}")
add_library(kestor::webview2 ALIAS kestor_webview2)
message(STATUS "WebView2 SDK ${KESTOR_WEBVIEW2_VERSION}: ${KESTOR_WEBVIEW2_SDK_DIR}")
