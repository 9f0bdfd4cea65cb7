# SPDX-License-Identifier: MIT
# The desktop services (shell execute, file manager, languages, WIC, random
# bytes, private files) in a binary of their own, which is also the URL handler its tests
# register in the wine prefix. Headless: the file manager that wine starts
# for a real folder is ended by the test.
add_executable(kestor_system_tests system_services_test.cpp wic_decoder_test.cpp
                                   private_file_test.cpp)
# The known folders of kestor_os use the families library's names for them:
# families comes after it on the link line.
target_link_libraries(kestor_system_tests PRIVATE kestor::desktop kestor::os kestor::families
                                                  GTest::gtest)
target_link_options(kestor_system_tests PRIVATE -municode)
add_test(NAME windows.system_services COMMAND kestor_system_tests --gtest_brief=1)
set_tests_properties(windows.system_services PROPERTIES TIMEOUT 600)
