# The event editor: the record codec, the list rows and the table
# operations (plain), and the window driven headless with a second process
# as the other user.
vellora_test(event_rows_test
  SOURCES event_editor/event_rows_test.cpp
  DEPS vellora_app_event_rows)
set_target_properties(event_rows_test PROPERTIES AUTOMOC OFF)

find_package(Qt6 REQUIRED COMPONENTS Test)
vellora_test(event_editor_test
  SOURCES event_editor/event_editor_test.cpp
  DEPS vellora_app_editor vellora_ui_test_support Qt6::Test)
vellora_test_program(event_editor_test vtable)
