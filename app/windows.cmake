# The calendar's windows and the program. Each window is one pair of files
# holding the form; the rules it applies live in the plain libraries.
set(CMAKE_AUTOMOC ON)

vellora_library(vellora_app_windows
  SOURCES calendar_main.cpp main_window.cpp
  DEPS vellora_app_seams vellora_app_startup vellora_app_calendar vellora_app_month_view
       vellora_app_editor vellora_app_notes vellora_app_small_windows vellora_app_printing
       vellora_app_almanac vellora_app_export_database vellora_app_data vellora_app_update
       vellora_ui Qt6::Widgets)

# The built-in pictures travel inside the program.
set(CMAKE_AUTORCC ON)
add_executable(vellora main.cpp ${PROJECT_SOURCE_DIR}/resources/icons/icons.qrc)
target_link_libraries(vellora PRIVATE vellora_app_windows vellora_app_accessible vellora_flags)
