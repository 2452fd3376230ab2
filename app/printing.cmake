# Printing: the week and annual pages, the print preview and its page
# commands, and the printed month.
find_package(Qt6 REQUIRED COMPONENTS Widgets PrintSupport)

vellora_library(vellora_app_printing
  SOURCES
    units/week_pages.cpp
    units/annual_page.cpp
    units/month_print.cpp
    windows/page_preview.cpp
    windows/print_text.cpp
  DEPS vellora_app_state vellora_app_calendar vellora_app_startup vellora_app_tables vellora_print vellora_ui
       Qt6::Widgets)
set_target_properties(vellora_app_printing PROPERTIES AUTOMOC ON)
