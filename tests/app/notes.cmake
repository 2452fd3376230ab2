# Day notes and alternate calendars: the plain rules (notes table, calendar
# list, rename) and both windows driven headless. A second user is the table
# utility in its own process.
vellora_test(app_notes_test
  SOURCES
    notes/notes_store_test.cpp
    notes/calendar_list_test.cpp
    notes/notes_window_test.cpp
    notes/alt_calendars_window_test.cpp
  DEPS vellora_app_notes vellora_ui_test_support)
vellora_test_program(app_notes_test vtable)
set_target_properties(app_notes_test PROPERTIES AUTOMOC OFF)
