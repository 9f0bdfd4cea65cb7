# SPDX-License-Identifier: MIT
# Fails when BINARY loads a GTK, GDK or WebKit library (ldd lists every
# library it loads, also those pulled in by others).
execute_process(COMMAND ldd "${BINARY}" OUTPUT_VARIABLE libraries RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ldd failed on ${BINARY}")
endif()
string(REGEX MATCHALL "[^ \t\n]*(gtk|gdk|webkit|javascriptcore)[^ \t\n]*" found "${libraries}")
if(found)
  message(FATAL_ERROR "the unit tests load toolkit libraries: ${found}")
endif()
message(STATUS "no toolkit library among:\n${libraries}")
