# The calendar's plain units for the month: month layout, holiday rules,
# moon days, event records, the event cache and the month fill. They build
# and test without a display.
vellora_library(vellora_app_calendar
  SOURCES
    units/month_layout.cpp
    units/holidays.cpp
    units/moon_days.cpp
    units/event_record.cpp
    units/event_cache.cpp
    units/month_fill.cpp
    units/month_marks.cpp
  DEPS vellora_app_startup vellora_app_tables vellora_astro vellora_engine vellora_os vellora_rtl)
