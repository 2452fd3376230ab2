# The state the calendar's windows share (calendar_state.h): a plain unit
# that builds and tests without a display.
vellora_library(vellora_app_state
  SOURCES units/calendar_state.cpp
  DEPS vellora_app_seams vellora_app_calendar vellora_app_tables vellora_ui_images)
set_target_properties(vellora_app_state PROPERTIES AUTOMOC OFF)
