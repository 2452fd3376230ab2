# The almanac window with its city list, and File > Export Database with
# the export's windows.
find_package(Qt6 REQUIRED COMPONENTS Widgets PrintSupport)

vellora_library(vellora_app_export_database
  SOURCES windows/export_database.cpp
  DEPS vellora_app_event_rows vellora_export_ui vellora_ui Qt6::Widgets)
set_target_properties(vellora_app_export_database PROPERTIES AUTOMOC OFF)

vellora_library(vellora_app_almanac
  SOURCES
    units/city_list.cpp
    windows/almanac_window.cpp
  DEPS vellora_app_calendar vellora_app_startup vellora_astro vellora_print
       vellora_ui vellora_rtl Qt6::Widgets Qt6::PrintSupport)

set_target_properties(vellora_app_almanac PROPERTIES AUTOMOC ON)
