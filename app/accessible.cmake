# Accessible names of the windows' controls and the month grid's days, for
# screen readers and the end-to-end test over the accessibility bus.
vellora_library(vellora_app_accessible
  SOURCES windows/accessible_names.cpp
  DEPS vellora_app_month_view Qt6::Widgets)
set_target_properties(vellora_app_accessible PROPERTIES AUTOMOC OFF)
