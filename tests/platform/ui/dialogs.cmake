# Dialogs, the command guard, help and the cursor guards; and the scripted
# fakes of the dialog, shell, mail and help seams that window tests share.
vellora_library(vellora_ui_test_support
  SOURCES
    support/fake_dialog_service.cpp
    support/fake_services.cpp
    support/test_application.cpp
  DEPS vellora_ui_dialogs vellora_ui_seams GTest::gtest)

find_package(Qt6 REQUIRED COMPONENTS Test)
vellora_test(ui_dialogs_test
  SOURCES
    dialogs/command_guard_test.cpp
    dialogs/fake_dialog_service_test.cpp
    dialogs/file_dialog_test.cpp
    dialogs/help_window_test.cpp
    dialogs/message_dlg_test.cpp
    dialogs/ui_guards_test.cpp
  DEPS vellora_ui_test_support vellora_ui_dialogs vellora_db Qt6::Test)
