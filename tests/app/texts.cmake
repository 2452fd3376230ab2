# Every caption, hint, menu text and message of the windows, walked from one
# table with the real windows headless; F1 in every window with help.
find_package(Qt6 REQUIRED COMPONENTS Test)
vellora_test(app_texts_test
  SOURCES texts/texts_test.cpp
  DEPS vellora_app_windows vellora_ui_test_support vellora_net_test_support Qt6::Test)
# The other process holding a lock.
vellora_test_program(app_texts_test vtable)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/texts/texts.tsv)
