# The widgets of the kit: date edit, font dialog, link text edit, string grid,
# driven with Qt's input simulation.
find_package(Qt6 REQUIRED COMPONENTS Test)
vellora_test(ui_widgets_test
  SOURCES
    widgets/date_edit_popup_test.cpp
    widgets/font_color_dialog_test.cpp
    widgets/link_text_edit_test.cpp
    widgets/plain_text_test.cpp
    widgets/string_grid_test.cpp
    widgets/widget_test_app.cpp
  DEPS vellora_ui_widgets Qt6::Test)
