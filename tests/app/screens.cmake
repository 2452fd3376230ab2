# Every window of the calendar on a small screen: the screenshot program
# (pictures of the whole screen with each window open, run under a virtual
# display by tools/screens/take.sh; not installed) and the test that each
# window and its minimum size fit an 800 x 600 screen.
if(TARGET vellora_app_windows AND TARGET vellora_ui_test_support)
  vellora_library(vellora_app_screens_catalog
    SOURCES screens/window_catalog.cpp
    DEPS vellora_app_windows vellora_export_ui)

  set(CMAKE_AUTORCC ON)
  add_executable(vellora_screens screens/vellora_screens.cpp
    ${PROJECT_SOURCE_DIR}/resources/icons/icons.qrc)
  target_link_libraries(vellora_screens PRIVATE vellora_app_screens_catalog vellora_flags)
  set_target_properties(vellora_screens PROPERTIES AUTOMOC OFF)

  vellora_test(app_screens_fit_test
    SOURCES screens/fit_test.cpp
    DEPS vellora_app_screens_catalog vellora_ui_test_support)
endif()
