#pragma once
// Where a test, and a program built beside the tests (the programs they
// start, the stress and crash harnesses), finds the source tree, the build
// tree, Python and the programs built for a test to start.
//
// The paths are compiled into one small file generated in each build tree
// (test_paths.cpp), never into the tests themselves: a test object is then
// the same in every clone of the project, and a compiler cache shared by
// the clones on one machine reuses it.
//
// Every function returns a string that lives as long as the program.

namespace vellora::test_paths {

// The project's source folder, without a trailing slash.
const char* SourceDir();

// The build tree's top folder, without a trailing slash.
const char* BinaryDir();

// The Python interpreter the tests use (Debian's, with Debian's modules).
const char* Python();

// The full path of a program built for the tests, by its CMake target name
// ("vtable"). The build registers each one with vellora_test_program();
// a name it did not register ends the test program with a message.
const char* Program(const char* target);

}  // namespace vellora::test_paths

#define VELLORA_SOURCE_DIR (::vellora::test_paths::SourceDir())
#define VELLORA_BINARY_DIR (::vellora::test_paths::BinaryDir())
#define VELLORA_PYTHON (::vellora::test_paths::Python())

#define VELLORA_VTABLE (::vellora::test_paths::Program("vtable"))
#define VELLORA_OS_LOCK_PEER (::vellora::test_paths::Program("os_lock_peer"))
#define VELLORA_DATA_FILE_PEER (::vellora::test_paths::Program("data_file_peer"))
#define VELLORA_CURSOR_PEER (::vellora::test_paths::Program("cursor_peer"))
#define VELLORA_COPY_DRIVER (::vellora::test_paths::Program("app_copy_driver"))
#define VELLORA_CONVERT_HELPER (::vellora::test_paths::Program("app_convert_helper"))
#define VELLORA_TABLE_HOLDER (::vellora::test_paths::Program("app_data_table_holder"))
#define VELLORA_SMALL_WINDOWS_HELPER (::vellora::test_paths::Program("app_small_windows_helper"))
