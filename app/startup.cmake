# Start-up of the calendar: the three tables, the shared state, settings,
# the old-format conversion and the small helpers the main window calls.
# Plain units: they build and test without a display.

# The three tables: field and index lists, make and open. The event cache
# and every window that reads the tables link this.
vellora_library(vellora_app_tables
  SOURCES units/calendar_tables.cpp
  DEPS vellora_engine vellora_rtl)

# Shared state, paths, the date pattern, the command line and the
# conversion of old data files (no Qt).
vellora_library(vellora_app_startup
  SOURCES
    units/command_line.cpp
    units/date_pattern.cpp
    units/old_format.cpp
    units/paths.cpp
    units/refresh_guard.cpp
    units/window_captions.cpp
  DEPS vellora_app_tables vellora_engine vellora_rtl)

# Settings, help requests and message dialogs over the kit's seams (Qt, but
# no window of their own).
vellora_library(vellora_app_seams
  SOURCES
    units/app_settings.cpp
    units/help_hook.cpp
    units/message_dlg.cpp
  DEPS vellora_app_calendar vellora_app_startup vellora_ui_seams vellora_ui_dialogs)
