# The almanac (its city list, plain, and the window headless against the
# astronomy fixture) and File > Export Database end to end.
vellora_test(city_list_test
  SOURCES almanac/city_list_test.cpp
  DEPS vellora_app_almanac)
set_target_properties(city_list_test PROPERTIES AUTOMOC OFF)

vellora_test(almanac_window_test
  SOURCES
    almanac/almanac_window_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/astro/fixture_reader.cpp
  DEPS vellora_app_almanac vellora_ui_test_support vellora_print_test_support)

vellora_test(export_database_test
  SOURCES almanac/export_database_test.cpp
  DEPS vellora_app_export_database vellora_ui_test_support)

# An installed copy lists cities: the build installed into a scratch prefix,
# the almanac's list read from there by a program placed beside it.
if(NOT TARGET vellora)
  message(FATAL_ERROR "app_installed_copy_lists_cities installs the calendar (target vellora), "
                      "which this build does not define")
endif()
vellora_helper_program(installed_copy_probe
  SOURCES almanac/installed_copy_probe.cpp
  DEPS vellora_app_almanac)
add_test(NAME app_installed_copy_lists_cities
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/almanac/installed_copy_test.sh ${CMAKE_COMMAND}
                 ${PROJECT_BINARY_DIR} $<TARGET_FILE:installed_copy_probe>)
set_tests_properties(app_installed_copy_lists_cities PROPERTIES LABELS unit TIMEOUT 120)
