# Two copies of the calendar on one data folder: each copy is the real main
# window, headless, in a process of its own with its own settings
# (app_copy_driver, commands on standard input); the test starts two of them
# and checks what each sees and refuses, with the table utility as the
# outside reader and verifier.
vellora_helper_program(app_copy_driver
  SOURCES two_copies/copy_driver.cpp
  DEPS vellora_app_windows vellora_ui_test_support)

vellora_test(app_two_copies_test
  SOURCES
    two_copies/two_copies_test.cpp
    two_copies/table_stamp_test.cpp
  DEPS vellora_app_event_rows vellora_app_tables Qt6::Core)
vellora_test_program(app_two_copies_test app_copy_driver)
vellora_test_program(app_two_copies_test vtable)
set_target_properties(app_two_copies_test PROPERTIES AUTOMOC OFF)

# Kills and full disks at the writes of a save while another copy works;
# the suite interrupts a sample of the writes, the long run every one.
foreach(variant IN ITEMS app_interrupted_writes_test app_interrupted_writes_long_test)
  if(variant STREQUAL app_interrupted_writes_long_test)
    set(labels LABELS long TIMEOUT 3600)
  else()
    set(labels "")
  endif()
  vellora_test(${variant}
    SOURCES two_copies/interrupted_writes_test.cpp
    DEPS Qt6::Core
    ${labels})
  vellora_test_program(${variant} app_copy_driver)
  vellora_test_program(${variant} vtable)
  set_target_properties(${variant} PROPERTIES AUTOMOC OFF)
endforeach()
target_compile_definitions(app_interrupted_writes_long_test PRIVATE
  VELLORA_INTERRUPTED_WRITES_LONG)
