# Plain units of the calendar: no windows, testable headless.
vellora_library(vellora_app_core
  SOURCES
    placeholder_core.cpp
  DEPS vellora_engine vellora_astro vellora_rtl)
