# The calendar's small windows: the reminder viewer and the reminder
# commands, holiday selection, go-to-month, the event icons window and the
# about box. The reminder rules (units/reminders.cpp) need no display.
vellora_library(vellora_app_small_windows
  SOURCES
    units/reminders.cpp
    windows/reminder_viewer.cpp
    windows/holiday_window.cpp
    windows/goto_month.cpp
    windows/icons_window.cpp
    windows/about_box.cpp
    windows/small_window_parts.cpp
  DEPS vellora_app_printing vellora_app_seams vellora_app_startup vellora_app_calendar vellora_app_tables vellora_ui
       Qt6::Widgets)
set_target_properties(vellora_app_small_windows PROPERTIES AUTOMOC ON)
