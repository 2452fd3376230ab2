# vellora_add_subdirs(dir...)
#   Adds each folder of the current source folder to the build. A folder
#   that is missing, or has no CMakeLists.txt, ends the configure with its
#   name: a build that dropped a folder would otherwise pass with fewer
#   libraries and tests and nobody would notice. A folder that only some
#   builds want is chosen by an option at the call site.
#   Kept apart from Vellora.cmake so that its test configures a tiny tree
#   without a compiler.
function(vellora_add_subdirs)
  foreach(dir ${ARGN})
    file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
      message(FATAL_ERROR "The build lists the folder ${where}, which does not exist")
    elseif(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      message(FATAL_ERROR "The build lists the folder ${where}, which has no CMakeLists.txt")
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()
