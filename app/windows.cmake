# The calendar's windows and the program. Each window is one pair of files
# holding the form; the rules it applies live in the plain libraries.
set(CMAKE_AUTOMOC ON)

vellora_library(vellora_app_windows
  SOURCES windows/calendar_main.cpp windows/main_window.cpp
  DEPS vellora_app_state vellora_app_seams vellora_app_startup vellora_app_calendar vellora_app_month_view
       vellora_app_editor vellora_app_notes vellora_app_small_windows vellora_app_printing
       vellora_app_almanac vellora_app_export_database vellora_app_data vellora_app_update
       vellora_ui Qt6::Widgets)

# The built-in pictures travel inside the program.
set(CMAKE_AUTORCC ON)
add_executable(vellora windows/main.cpp ${PROJECT_SOURCE_DIR}/resources/icons/icons.qrc)
target_link_libraries(vellora PRIVATE vellora_app_windows vellora_app_accessible vellora_flags)

# The resources the program reads from disk (ui/resource_folder.h): beside
# the program in the build tree, so a build runs wherever it is moved, and
# under share/vellora of the install prefix.
include(GNUInstallDirs)
file(GLOB vellora_icon_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/icons/*.png)
file(GLOB vellora_help_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/help/*.html)
set(vellora_city_file ${PROJECT_SOURCE_DIR}/resources/city/city.dat)
add_custom_command(TARGET vellora POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory
          $<TARGET_FILE_DIR:vellora>/resources/city $<TARGET_FILE_DIR:vellora>/resources/help
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${vellora_city_file}
          $<TARGET_FILE_DIR:vellora>/resources/city/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${vellora_help_files}
          $<TARGET_FILE_DIR:vellora>/resources/help/
  VERBATIM)
install(TARGETS vellora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${vellora_city_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/vellora/city)
install(FILES ${vellora_help_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/vellora/help)
install(FILES ${vellora_icon_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/vellora/icons)
