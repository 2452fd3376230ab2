# Start-up of the calendar: the tables, the old-format conversion, paths,
# the date pattern and the command line (no display needed).
vellora_test(app_startup_test
  SOURCES
    startup/calendar_tables_test.cpp
    startup/old_format_test.cpp
    startup/plain_units_test.cpp
  DEPS vellora_app_startup)

# A second copy of the start, for the test of two copies at once.
vellora_helper_program(app_convert_helper
  SOURCES startup/convert_helper.cpp
  DEPS vellora_app_startup)
vellora_test_program(app_startup_test app_convert_helper)
vellora_test_program(app_startup_test vtable)
# A plain program: no Qt meta-object code.
set_target_properties(app_startup_test PROPERTIES AUTOMOC OFF)

# The real main window, headless.
vellora_test(app_main_window_test
  SOURCES startup/main_window_test.cpp
  DEPS vellora_app_windows vellora_ui_test_support)
