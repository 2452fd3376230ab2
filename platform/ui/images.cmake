# Icon list and JPEG: where the built-in pictures are found when the program
# runs from its build tree (neither installed nor with the pictures built in).
# Included by platform/ui/CMakeLists.txt after vellora_ui_images is defined.
target_compile_definitions(vellora_ui_images PRIVATE
  VELLORA_SOURCE_ICON_DIR="${PROJECT_SOURCE_DIR}/resources/icons")
