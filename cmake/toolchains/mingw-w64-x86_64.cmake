# SPDX-License-Identifier: MIT
# Cross build for Windows x86-64 with Debian's mingw-w64, the compilers with
# POSIX threads (std::thread and friends through winpthreads). Programs come
# from the host; headers and libraries only from the mingw-w64 root.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESTOR_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KESTOR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTOR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTOR_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KESTOR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program carries its own C and C++ runtime, winpthreads included
# (-static takes them all from their archives; the system DLLs stay imports), so
# that it needs no DLL of the toolchain beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Programs built here run under wine (tests, test discovery), in a wine prefix
# of the build folder.
find_program(KESTOR_WINE NAMES wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wine/prefix")
