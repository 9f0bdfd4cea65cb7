# SPDX-License-Identifier: MIT
# The MSI (packaging/, target msi): its tables, and a quiet install, a start of the
# installed program and a quiet uninstall under wine, in a wine prefix of the test's own so
# that the other tests' prefix never holds an installed Kestor.
if(NOT TARGET msi)
  return()
endif()
find_program(KESTOR_MSIINFO msiinfo REQUIRED)
list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 kestor_wine_run)
add_test(NAME windows.msi
         COMMAND /usr/bin/python3 -B ${CMAKE_CURRENT_LIST_DIR}/check_msi.py "${KESTOR_MSI}"
                 ${PROJECT_VERSION} ${kestor_wine_run} ${CMAKE_CURRENT_BINARY_DIR}/msi-prefix)
set_tests_properties(windows.msi PROPERTIES TIMEOUT 600)
