# The calendar's plain units for the month: holidays, moon days, event
# records, the event cache, the month fill and the month's note and gray
# marks. Headless, no window.
vellora_test(calendar_core_test
  SOURCES
    calendar_core/holidays_test.cpp
    calendar_core/moon_days_test.cpp
    calendar_core/event_record_test.cpp
    calendar_core/event_cache_test.cpp
    calendar_core/month_fill_test.cpp
    calendar_core/month_marks_test.cpp
  DEPS vellora_app_calendar vellora_app_tables)
# Plain C++: nothing for the meta-object compiler.
set_target_properties(calendar_core_test PROPERTIES AUTOMOC OFF)
