# The data folder as a whole: backup, restore, repair and new tables (plain
# rules), the File menu's commands over them, and the month as a picture.
vellora_library(vellora_app_data
  SOURCES
    units/data_folder.cpp
    windows/data_commands.cpp
    windows/month_picture.cpp
  DEPS
    vellora_app_notes vellora_app_seams vellora_app_startup
    vellora_app_tables vellora_ui vellora_os Qt6::Widgets)
set_target_properties(vellora_app_data PROPERTIES AUTOMOC OFF)
