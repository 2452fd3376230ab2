# Printing: week and annual pages, the preview and its page commands, and
# the printed month, headless through the fake print seam; the PDFs read
# back with poppler.
vellora_test(app_printing_test
  SOURCES printing/printing_test.cpp
  DEPS vellora_app_printing vellora_print_test_support
       vellora_ui_test_support
  LABELS interop)
