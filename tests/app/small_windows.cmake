# The small windows: the reminder rules and log-on entries, the reminder
# viewer, holiday selection, go-to-month, event icons and the about box,
# driven headless; the reminder pass as a process.
find_package(Qt6 REQUIRED COMPONENTS Test)

# The second program: the reminder pass of a log-on start, and a second
# start that reads the icon file.
vellora_helper_program(app_small_windows_helper
  SOURCES small_windows/helper.cpp
  DEPS vellora_app_small_windows vellora_app_windows)

vellora_test(app_small_windows_test
  SOURCES
    small_windows/reminders_test.cpp
    small_windows/reminder_pass_test.cpp
    small_windows/windows_test.cpp
  DEPS vellora_app_small_windows vellora_app_windows vellora_ui_test_support
       vellora_print_test_support Qt6::Test)
vellora_test_program(app_small_windows_test app_small_windows_helper)
