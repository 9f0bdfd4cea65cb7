# SPDX-License-Identifier: MIT
# A window's question dialogs (shell/win32/question_dialogs.cpp) on a real
# display (Xvfb): question_dialog_show.exe shows one in front of a window,
# window_probe.exe reads it back and real input answers it; each case in the
# end-to-end sandbox, in the wine prefix of the runtime-missing dialog's
# cases (and under their lock).
add_executable(kestor_question_dialog_show question_dialog_show.cpp)
target_link_libraries(kestor_question_dialog_show PRIVATE kestor::backend)
# The Common-Controls manifest, for task dialogs, as kestor.exe has it.
kestor_win32_executable(kestor_question_dialog_show)

foreach(dialog_case windows.trust_question_click windows.trust_question_keys
                    windows.trust_question_hostile
                    windows.sign_in_dialog_typed windows.sign_in_dialog_again
                    windows.sign_in_dialog_closed)
  add_test(NAME ${dialog_case}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/e2e/sandbox.sh /usr/bin/python3 -B
                   ${CMAKE_CURRENT_SOURCE_DIR}/question_dialog_cases.py
                   --show $<TARGET_FILE:kestor_question_dialog_show>
                   --probe $<TARGET_FILE:kestor_window_probe>
                   --prefix ${CMAKE_CURRENT_BINARY_DIR}/wine-dialog
                   --shots ${CMAKE_CURRENT_BINARY_DIR} ${dialog_case})
  set_tests_properties(${dialog_case} PROPERTIES LABELS e2e TIMEOUT 300
                                                 RESOURCE_LOCK kestor_wine_dialog_prefix)
endforeach()
