# The update check, the monitor download and the web commands: their rules
# (no network), then the update window, the monitor download and the main
# window's wiring against a loopback HTTPS server with certificates that
# `openssl` makes at test time.
vellora_test(app_update_test
  SOURCES update/update_rules_test.cpp
  DEPS vellora_app_update vellora_ui_test_support)

vellora_test(app_update_interop_test
  SOURCES update/update_interop_test.cpp
  DEPS vellora_app_update vellora_app_windows vellora_ui_test_support
       vellora_net_test_support
  LABELS interop)
