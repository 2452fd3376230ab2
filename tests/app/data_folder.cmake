# The data folder's commands (backup, restore, repair, new tables) on real
# tables in temporary folders, with a second copy of the program holding a
# table in its own process; the month picture checked with ImageMagick and
# libjpeg's own tools, and mailed through a stand-in mail program.
vellora_helper_program(app_data_table_holder
  SOURCES data_folder/table_holder.cpp
  DEPS vellora_app_tables)

vellora_test(app_data_folder_test
  SOURCES
    data_folder/data_folder_test.cpp
    data_folder/month_picture_test.cpp
    data_folder/main_window_wiring_test.cpp
    data_folder/shared_folder_test.cpp
  DEPS vellora_app_data vellora_app_windows vellora_ui_test_support
  LABELS interop)
vellora_test_program(app_data_folder_test app_data_table_holder)
set_target_properties(app_data_folder_test PROPERTIES AUTOMOC OFF)
