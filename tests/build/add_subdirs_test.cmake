# Configures tiny trees (no compiler) through vellora_add_subdirs: a tree
# whose folders are all there configures; a listed folder that is missing,
# or has no CMakeLists.txt, stops the configure with the folder's name.
#   cmake -DVELLORA_CMAKE_DIR=<cmake folder> -DWORK=<scratch folder> -P add_subdirs_test.cmake

cmake_minimum_required(VERSION 3.25)

# Each case: name | folders made with a CMakeLists.txt | folders made empty |
# expected outcome (ok, or the text the failure must show).
set(cases
  "complete|one,two/three||ok"
  "missing|one||folder two/three, which does not exist"
  "no_lists|one|two/three|folder two/three, which has no CMakeLists.txt")

set(failed 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 with_lists)
  list(GET fields 2 empty)
  list(GET fields 3 expected)
  set(tree ${WORK}/${name})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/CMakeLists.txt
       "cmake_minimum_required(VERSION 3.25)\n"
       "project(SubdirsProbe NONE)\n"
       "include(${VELLORA_CMAKE_DIR}/VelloraSubdirs.cmake)\n"
       "vellora_add_subdirs(one two/three)\n")
  string(REPLACE "," ";" with_lists "${with_lists}")
  foreach(dir IN LISTS with_lists)
    file(WRITE ${tree}/${dir}/CMakeLists.txt "message(STATUS \"probe added ${dir}\")\n")
  endforeach()
  foreach(dir IN LISTS empty)
    file(MAKE_DIRECTORY ${tree}/${dir})
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${tree}/build
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "ok")
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "${name}: the configure failed (${rc}):\n${out}")
      set(failed 1)
    elseif(NOT out MATCHES "probe added one" OR NOT out MATCHES "probe added two/three")
      message(SEND_ERROR "${name}: a folder was not added:\n${out}")
      set(failed 1)
    endif()
  else()
    string(REPLACE "\n" " " flat "${out}")
    string(REGEX REPLACE " +" " " flat "${flat}")
    if(rc EQUAL 0)
      message(SEND_ERROR "${name}: the configure passed; expected it to stop with \"${expected}\"")
      set(failed 1)
    elseif(NOT flat MATCHES "${expected}")
      message(SEND_ERROR "${name}: the configure failed without \"${expected}\":\n${out}")
      set(failed 1)
    endif()
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "vellora_add_subdirs let a broken tree through")
endif()
