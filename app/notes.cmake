# Day notes and alternate calendars: the rules of the notes table and of the
# calendar list (plain units), and the notes and alternate-calendar windows.
vellora_library(vellora_app_notes
  SOURCES
    units/notes_store.cpp
    units/calendar_list.cpp
    windows/notes_window.cpp
    windows/alt_calendars_window.cpp
  DEPS
    vellora_app_printing vellora_app_seams vellora_app_startup vellora_app_calendar vellora_app_tables vellora_ui
    Qt6::Widgets)
set_target_properties(vellora_app_notes PROPERTIES AUTOMOC ON)
