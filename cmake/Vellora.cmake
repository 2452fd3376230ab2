# Build helpers shared by every layer.

# A compiler cache shared by every clone on this machine, when ccache is
# there: a fresh clone (CI's) reuses what a build of the same sources
# compiled in another folder. Paths under the clone are hashed relative to
# it and the folder a compile runs in is not hashed, so the objects match.
option(VELLORA_CCACHE "Compile through ccache when it is installed" ON)
find_program(VELLORA_CCACHE_PROGRAM ccache)
if(VELLORA_CCACHE AND VELLORA_CCACHE_PROGRAM)
  set(launcher /usr/bin/env
      CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
      CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${VELLORA_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# Debug information names the files relative to the clone ("./app/...",
# "./build/release/..."), never by its absolute path: an object a cache
# shared by several clones hands out then carries no other clone's path,
# and a debugger or stack trace run from the clone finds the files. No
# other absolute path of the clone may reach a compile command but the
# include folders and sources, which ccache rewrites relative to the clone;
# paths the code needs come from a generated file (build_folders.h,
# test_paths.h).
add_compile_options(-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.)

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

include(${CMAKE_CURRENT_LIST_DIR}/VelloraSubdirs.cmake)

# Precompiled headers. The standard library (and Qt Widgets) make up most of
# the compile time of every file, so every library and test of ours reuses
# one of four precompiled headers: the standard library alone, or with Qt
# Widgets (position-independent, as Qt requires), each with GoogleTest for
# the tests.
set(VELLORA_PCH_STD
  <algorithm> <array> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <fstream> <functional> <map> <memory> <optional> <set>
  <span> <sstream> <stdexcept> <string> <string_view> <vector>)
set(VELLORA_PCH_QT <QtWidgets>)
set(VELLORA_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# vellora_qt_kind(out deps...): out is WIDGETS when the deps link Qt
# Widgets (directly or through our targets), QT when they link only other
# parts of Qt, and NONE otherwise.
function(vellora_qt_kind out)
  set(result NONE)
  foreach(dep ${ARGN})
    set(kind NONE)
    if(dep STREQUAL "Qt6::Widgets")
      set(kind WIDGETS)
    elseif(dep MATCHES "^Qt6::")
      set(kind QT)
    elseif(TARGET ${dep})
      get_target_property(imported ${dep} IMPORTED)
      if(NOT imported)
        get_property(known GLOBAL PROPERTY VELLORA_QT_KIND_${dep} SET)
        if(NOT known)
          get_target_property(links ${dep} INTERFACE_LINK_LIBRARIES)
          if(NOT links)
            set(links "")
          endif()
          string(REGEX REPLACE "\\$<LINK_ONLY:([^>]+)>" "\\1" links "${links}")
          vellora_qt_kind(dep_kind ${links})
          set_property(GLOBAL PROPERTY VELLORA_QT_KIND_${dep} ${dep_kind})
        endif()
        get_property(kind GLOBAL PROPERTY VELLORA_QT_KIND_${dep})
      endif()
    endif()
    if(kind STREQUAL "WIDGETS")
      set(result WIDGETS)
      break()
    elseif(kind STREQUAL "QT")
      set(result QT)
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# vellora_use_pch(target TEST|"" deps...): the target reuses the matching
# precompiled header, made by the first target that needs it. Code that
# uses parts of Qt without its widgets compiles without one: a header
# precompiled with other Qt modules is refused by the compiler.
function(vellora_use_pch target test)
  vellora_qt_kind(qt ${ARGN})
  if(qt STREQUAL "QT")
    return()
  endif()
  set(holder vellora_pch)
  set(headers ${VELLORA_PCH_STD})
  set(links "")
  if(qt STREQUAL "WIDGETS")
    string(APPEND holder _qt)
    list(APPEND headers ${VELLORA_PCH_QT})
    list(APPEND links Qt6::Widgets)
  endif()
  if(test)
    string(APPEND holder _test)
    list(APPEND headers ${VELLORA_PCH_TEST})
    list(APPEND links GTest::gtest GTest::gmock)
  endif()
  if(NOT TARGET ${holder})
    # Written only when missing: a new time stamp would rebuild it.
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/${holder}.cpp CONTENT "")
    add_library(${holder} OBJECT ${PROJECT_BINARY_DIR}/${holder}.cpp)
    target_include_directories(${holder} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${holder} PRIVATE ${links} vellora_flags)
    target_precompile_headers(${holder} PRIVATE ${headers})
    target_compile_options(${holder} PRIVATE ${VELLORA_PCH_WARNINGS})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
  target_compile_options(${target} PRIVATE ${VELLORA_PCH_WARNINGS})
endfunction()

# With the standard library precompiled, gcc 12 inlines more of std::string
# and reports its known false positives (array bounds, overflow, restrict)
# on string concatenation; the sanitizer build checks the same code for
# real out-of-bounds accesses.
set(VELLORA_PCH_WARNINGS -Wno-array-bounds -Wno-stringop-overflow -Wno-restrict)

# vellora_library(name SOURCES ... DEPS ...)
#   A static library of ours; its public headers are included by path from
#   the source root ("platform/os/file.h", "engine/errors.h").
function(vellora_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE vellora_flags)
  vellora_use_pch(${name} "" ${A_DEPS})
endfunction()

# The leak checker's suppressions (tests/support/lsan_suppressions.cpp),
# linked into every test program (vellora_test) and every helper program
# (vellora_helper_program: the tools and the programs the tests start,
# which run under the test's sanitizer options). An object library, so that
# its object lands in each program that links it: the checker looks the
# suppressions up by name at run time, and an archive member that nothing
# references would never be linked.
add_library(vellora_lsan_suppressions OBJECT
            ${PROJECT_SOURCE_DIR}/tests/support/lsan_suppressions.cpp)
target_link_libraries(vellora_lsan_suppressions PRIVATE vellora_flags)

# The paths a test needs (tests/support/test_paths.h) live in one small
# generated file of each build tree, never in the test objects, so that a
# compiler cache shared by several clones reuses every test object.
function(vellora_add_test_paths)
  set(out ${PROJECT_BINARY_DIR}/vellora_test_paths.cpp)
  add_library(vellora_test_paths STATIC ${out})
  target_include_directories(vellora_test_paths PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vellora_test_paths PRIVATE vellora_flags)
endfunction()

# vellora_require_targets(what targets...)
#   Ends the configure with a message naming what needs them when one of
#   targets (ours, "vellora_...", or imported, "Qt6::Test") is not defined:
#   a test that cannot be built fails the configure instead of leaving the
#   suite without a word. Plain library names ("sqlite3") pass through.
function(vellora_require_targets what)
  set(missing "")
  foreach(target ${ARGN})
    if(NOT TARGET ${target} AND (target MATCHES "^vellora_" OR target MATCHES "::"))
      list(APPEND missing ${target})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "${what} needs ${missing}, which this build does not define")
  endif()
endfunction()

# vellora_test_program(test program)
#   The test starts the program built by target `program`; it finds its
#   path with test_paths::Program("program") and is built after it.
function(vellora_test_program test program)
  if(NOT TARGET ${program})
    message(FATAL_ERROR "${test} starts ${program}, which this build does not define")
  endif()
  add_dependencies(${test} ${program})
  set_property(GLOBAL APPEND PROPERTY VELLORA_TEST_PROGRAMS ${program})
endfunction()

# Writes the generated file once every target is known.
function(vellora_write_test_paths)
  get_property(programs GLOBAL PROPERTY VELLORA_TEST_PROGRAMS)
  list(REMOVE_DUPLICATES programs)
  set(VELLORA_TEST_PROGRAM_ROWS "")
  foreach(program ${programs})
    string(APPEND VELLORA_TEST_PROGRAM_ROWS
           "    {\"${program}\", \"$<TARGET_FILE:${program}>\"},\n")
  endforeach()
  file(READ ${PROJECT_SOURCE_DIR}/tests/support/test_paths.cpp.in template)
  string(CONFIGURE "${template}" content @ONLY)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/vellora_test_paths.cpp CONTENT "${content}")
endfunction()

# vellora_add_program(name TEST|"" SOURCES deps...)
#   What every program of ours but the calendar itself shares: the flags,
#   the paths of the build tree (tests/support/test_paths.h), the leak
#   checker's suppressions and a precompiled header. Qt resources (.qrc)
#   among the sources are compiled in.
function(vellora_add_program name test sources)
  vellora_require_targets(${name} ${ARGN})
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} vellora_test_paths vellora_lsan_suppressions
                        vellora_flags)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  vellora_use_pch(${name} "${test}" ${ARGN})
  if(sources MATCHES "\\.qrc(;|$)")
    set_target_properties(${name} PROPERTIES AUTORCC ON)
  endif()
endfunction()

# vellora_helper_program(name SOURCES ... DEPS ...)
#   A program the tests start, or a tool used beside them (the table
#   utility, the stress and crash harnesses): under the sanitizer build it
#   runs with the test's sanitizer options and the same suppressions as the
#   test itself. None declares Qt objects, so there is no meta-object step.
function(vellora_helper_program name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  vellora_add_program(${name} "" "${A_SOURCES}" ${A_DEPS})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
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
  vellora_add_program(${name} TEST "${A_SOURCES}" ${A_DEPS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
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
  # A long run of a suite's program (the same cases, more of them) needs
  # names of its own: properties are set by test name, so the long label
  # would otherwise land on the suite's cases too and drop them from it.
  set(prefix "")
  if(A_LABELS STREQUAL "long")
    set(prefix "long:")
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${prefix}"
    PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT} RUN_SERIAL ${serial}
    DISCOVERY_TIMEOUT 120)
endfunction()
