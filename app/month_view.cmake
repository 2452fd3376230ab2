# The month view's grid widget: the places of the wall calendar for the two
# screen layouts and the painting of one filled month. The main window
# (vellora_app_windows) draws its month through it.
vellora_library(vellora_app_month_view
  SOURCES windows/month_grid.cpp
  DEPS vellora_app_calendar vellora_ui Qt6::Widgets)
set_target_properties(vellora_app_month_view PROPERTIES AUTOMOC OFF)

