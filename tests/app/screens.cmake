# Every window of the calendar, opened from the real main window through the
# window catalog (tools/screens), fits an 800 x 600 screen with its minimum
# size.
vellora_test(app_screens_fit_test
  SOURCES screens/fit_test.cpp
  DEPS vellora_app_screens_catalog vellora_ui_test_support)
