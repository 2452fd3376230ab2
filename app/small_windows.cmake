# The calendar's small windows: the reminder viewer and the reminder
# commands, holiday selection, go-to-month, the event icons window and the
# about box. The reminder rules (reminders.cpp) need no display.
vellora_library(vellora_app_small_windows
  SOURCES
    reminders.cpp
    reminder_viewer.cpp
    holiday_window.cpp
    goto_month.cpp
    icons_window.cpp
    about_box.cpp
    small_window_parts.cpp
  DEPS vellora_app_printing vellora_app_seams vellora_app_startup vellora_app_calendar vellora_app_tables vellora_ui
       Qt6::Widgets)
set_target_properties(vellora_app_small_windows PROPERTIES AUTOMOC ON)
