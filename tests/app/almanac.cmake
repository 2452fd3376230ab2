# The almanac (its city list, plain, and the window headless against the
# astronomy fixture) and File > Export Database end to end.
vellora_test(city_list_test
  SOURCES almanac/city_list_test.cpp
  DEPS vellora_app_almanac)
set_target_properties(city_list_test PROPERTIES AUTOMOC OFF)

if(TARGET vellora_ui_test_support AND TARGET vellora_print_test_support)
  vellora_test(almanac_window_test
    SOURCES
      almanac/almanac_window_test.cpp
      ${PROJECT_SOURCE_DIR}/tests/astro/fixture_reader.cpp
    DEPS vellora_app_almanac vellora_ui_test_support vellora_print_test_support)

  vellora_test(export_database_test
    SOURCES almanac/export_database_test.cpp
    DEPS vellora_app_export_database vellora_ui_test_support)
endif()
