# The icon list and JPEG pictures.
# The test program carries the pictures as the program does, built in as
# Qt resources.
vellora_test(ui_images_test
  SOURCES
    images/icon_list_test.cpp
    images/jpeg_image_test.cpp
    ${PROJECT_SOURCE_DIR}/resources/icons/icons.qrc
  DEPS vellora_ui_images)
set_target_properties(ui_images_test PROPERTIES AUTORCC ON)

# The same files read and written by other programs: ImageMagick, djpeg and
# cjpeg, Python's zlib.
vellora_test(ui_images_interop_test
  SOURCES images/images_interop_test.cpp
  DEPS vellora_ui_images
  LABELS interop)

