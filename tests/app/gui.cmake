# The controls' accessible names (headless), and the end-to-end tests: the
# calendar with scripted host services (gui_calendar) driven over the
# accessibility bus on a virtual screen: newcomer_path.py, two_copies.py
# (two copies on one data folder) and data_by_hand.py.
vellora_test(app_accessible_names_test
  SOURCES gui/accessible_names_test.cpp
  DEPS vellora_app_accessible vellora_ui_test_support)

vellora_helper_program(gui_calendar
  SOURCES gui/gui_calendar_main.cpp ${PROJECT_SOURCE_DIR}/resources/icons/icons.qrc
  DEPS vellora_app_windows vellora_app_accessible)

# The scenarios need a virtual screen, its cookie and a session bus: the
# package list installs them, so a missing one stops the configure.
foreach(tool_package Xvfb:xvfb xauth:xauth dbus-run-session:dbus)
  string(REPLACE ":" ";" tool_package ${tool_package})
  list(GET tool_package 0 tool)
  list(GET tool_package 1 package)
  find_program(VELLORA_GUI_${tool} ${tool})
  if(NOT VELLORA_GUI_${tool})
    message(FATAL_ERROR "${tool} is missing: install the Debian package ${package} "
                        "(deps/debian-packages.txt)")
  endif()
endforeach()

add_test(NAME app_gui_newcomer_path
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/gui/run_gui_test.sh newcomer_path.py
                 $<TARGET_FILE:gui_calendar> $<TARGET_FILE:vtable>)
set_tests_properties(app_gui_newcomer_path PROPERTIES LABELS gui TIMEOUT 240 RUN_SERIAL TRUE)
# Two main windows side by side: a screen twice as wide.
add_test(NAME app_gui_two_copies
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/gui/run_gui_test.sh two_copies.py
                 $<TARGET_FILE:gui_calendar> $<TARGET_FILE:vtable>)
set_tests_properties(app_gui_two_copies PROPERTIES LABELS gui TIMEOUT 180 RUN_SERIAL TRUE
                     ENVIRONMENT "VELLORA_GUI_SCREEN=2200x800x24")
# New Database on folders of awkward names, the notes window's All, Find
# and One, and the keys of the notes and holiday windows.
add_test(NAME app_gui_data_by_hand
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/gui/run_gui_test.sh data_by_hand.py
                 $<TARGET_FILE:gui_calendar> $<TARGET_FILE:vtable>)
set_tests_properties(app_gui_data_by_hand PROPERTIES LABELS gui TIMEOUT 240 RUN_SERIAL TRUE)
add_dependencies(gui_calendar vtable)
