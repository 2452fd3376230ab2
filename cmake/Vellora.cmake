# Build helpers shared by every layer.

# Flags every target of ours gets (third-party code gets none of them).
add_library(vellora_flags INTERFACE)
target_compile_options(vellora_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wimplicit-fallthrough
  $<$<BOOL:${VELLORA_WERROR}>:-Werror>)

if(VELLORA_LIBFUZZER)
  # Instrument every library the fuzz targets link, not only the targets'
  # own files, so coverage guides the search through the real parsers.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(VELLORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Debian's python with Debian's modules (xlrd, html5lib, ...), never a
# per-user interpreter that lacks them.
if(EXISTS /usr/bin/python3)
  set(VELLORA_PYTHON /usr/bin/python3 CACHE FILEPATH "Python used by tests")
else()
  find_program(VELLORA_PYTHON python3 REQUIRED)
endif()

macro(vellora_add_subdirs)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()

# vellora_library(name SOURCES ... DEPS ...)
#   A static library of ours; its public headers are included by path from
#   the source root ("platform/os/file.h", "engine/errors.h").
function(vellora_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE vellora_flags)
endfunction()

# vellora_test(name SOURCES ... DEPS ... [LABELS ...] [TIMEOUT s])
#   A GoogleTest program; each test case becomes one CTest test carrying
#   the labels (default "unit").
function(vellora_test name)
  cmake_parse_arguments(A "SERIAL" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  # Test programs share one precompiled header of the test framework: its
  # headers dominate the compile time of every test file otherwise.
  if(NOT TARGET vellora_test_pch)
    file(WRITE ${PROJECT_BINARY_DIR}/vellora_test_pch.cpp "")
    add_library(vellora_test_pch OBJECT ${PROJECT_BINARY_DIR}/vellora_test_pch.cpp)
    target_include_directories(vellora_test_pch PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(vellora_test_pch PRIVATE GTest::gtest GTest::gmock vellora_flags)
    target_compile_definitions(vellora_test_pch PRIVATE
      VELLORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      VELLORA_BINARY_DIR="${PROJECT_BINARY_DIR}"
      VELLORA_PYTHON="${VELLORA_PYTHON}")
    target_precompile_headers(vellora_test_pch PRIVATE
      <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock
                        GTest::gtest_main vellora_flags)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    VELLORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELLORA_BINARY_DIR="${PROJECT_BINARY_DIR}"
    VELLORA_PYTHON="${VELLORA_PYTHON}")
  target_precompile_headers(${name} REUSE_FROM vellora_test_pch)
  # With the precompiled header, gcc 12 inlines more of std::string into test
  # bodies and reports its known false positives there; the sanitizer build
  # checks the same code for real out-of-bounds accesses.
  target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-restrict)
  # SERIAL: the test reads machine-wide state (the system's lock listing)
  # that parallel tests disturb.
  set(serial FALSE)
  if(A_SERIAL)
    set(serial TRUE)
  endif()
  # The discovered tests' properties are passed on as a flat list, where a
  # second label would be read as a property name (and drop the timeout).
  list(LENGTH A_LABELS label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "${name}: one label only (${A_LABELS})")
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT} RUN_SERIAL ${serial}
    DISCOVERY_TIMEOUT 120)
endfunction()
