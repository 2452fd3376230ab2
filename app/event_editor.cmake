# The event editor: the list rows, record building and table operations as
# a plain unit (no display; the export reads the rows from it too), and the
# editor's window.
vellora_library(vellora_app_event_rows
  SOURCES units/event_rows.cpp
  DEPS vellora_app_calendar vellora_app_tables vellora_export vellora_engine vellora_rtl)
set_target_properties(vellora_app_event_rows PROPERTIES AUTOMOC OFF)

vellora_library(vellora_app_editor
  SOURCES windows/event_editor.cpp
  DEPS vellora_app_event_rows vellora_app_state vellora_app_seams vellora_ui Qt6::Widgets)
set_target_properties(vellora_app_editor PROPERTIES AUTOMOC ON)
