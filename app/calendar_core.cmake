# The calendar's plain units for the month: month layout, holiday rules,
# moon days, event records, the event cache and the month fill. They build
# and test without a display.
vellora_library(vellora_app_calendar
  SOURCES
    month_layout.cpp
    holidays.cpp
    moon_days.cpp
    event_record.cpp
    event_cache.cpp
    month_fill.cpp
    month_marks.cpp
  DEPS vellora_app_startup vellora_app_tables vellora_astro vellora_engine vellora_os vellora_rtl)
