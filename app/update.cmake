# The update window, the monitor download and the web commands: the rules
# (update_check, monitor_download, web_commands) and the window, over the
# network seam (platform/net).

# The monitor program the calendar may download and start is the one with
# this SHA-256, fixed when the program is built (a packager sets it with the
# monitor it ships); empty: no monitor is offered or started.
set(VELLORA_MONITOR_SHA256 "" CACHE STRING
    "SHA-256 (64 hex digits) of the trusted monitor program; empty for none")
if(NOT VELLORA_MONITOR_SHA256 STREQUAL "" AND NOT VELLORA_MONITOR_SHA256 MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "VELLORA_MONITOR_SHA256 must be 64 hex digits")
endif()
string(LENGTH "${VELLORA_MONITOR_SHA256}" monitor_sha_length)
if(NOT monitor_sha_length EQUAL 0 AND NOT monitor_sha_length EQUAL 64)
  message(FATAL_ERROR "VELLORA_MONITOR_SHA256 must be 64 hex digits")
endif()
# The value lives with the monitor's other rules (units/reminders.cpp, built into
# vellora_app_small_windows); every user of it reads it from there.
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/reminders.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS VELLORA_MONITOR_SHA256="${VELLORA_MONITOR_SHA256}")

vellora_library(vellora_app_update
  SOURCES
    units/update_check.cpp
    units/monitor_download.cpp
    units/web_commands.cpp
    windows/update_window.cpp
  DEPS vellora_net vellora_app_small_windows vellora_app_seams vellora_ui vellora_os Qt6::Widgets)
set_target_properties(vellora_app_update PROPERTIES AUTOMOC ON)
