# The host-service seams: settings, log-on entries, shell and mail, screen,
# clock and colours.
vellora_test(ui_seams_test
  SOURCES
    seams/autostart_entries_test.cpp
    seams/colors_screen_test.cpp
    seams/resource_folder_test.cpp
    seams/settings_store_test.cpp
    seams/shell_opener_test.cpp
    seams/wall_clock_test.cpp
  DEPS vellora_ui_seams)

# The log-on entries checked with the desktop's own tools.
vellora_test(ui_seams_interop_test
  SOURCES seams/autostart_interop_test.cpp
  DEPS vellora_ui_seams
  LABELS interop)

