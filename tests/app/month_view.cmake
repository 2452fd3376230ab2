# The month view in the real main window, headless: months of 4, 5 and 6
# rows, the two layouts, pixel probes, navigation and the week start, gray
# days, notes, the refresh tick with a second process writing the tables
# (the table utility), failures during a tick, and idle ticks over 1,000
# events reading no record.
vellora_test(app_month_view_test
  SOURCES
    month_view/idle_refresh_test.cpp
    month_view/month_geometry_test.cpp
    month_view/month_view_test.cpp
  DEPS vellora_app_windows vellora_ui_test_support)
vellora_test_program(app_month_view_test vtable)

# Draws a month with events, gray days, notes, holidays and moons into a
# PNG, for the screenshots (run under a virtual display).
vellora_helper_program(month_view_screenshot
  SOURCES month_view/month_view_screenshot.cpp
  DEPS vellora_app_windows)
