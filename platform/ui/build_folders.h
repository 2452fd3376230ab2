// The folders this build was configured with, for the program's last
// resorts (ui/resource_folder.h).
//
// They are compiled into one small file generated in each build tree
// (build_folders.cpp.in), never into the files that use them: those objects
// are then the same in every clone of the project, a compiler cache shared
// by the clones reuses them, and one clone's paths never reach another's
// program. Only resource_folder.cpp includes this header.
//
// Every function returns a string that lives as long as the program.
#pragma once

namespace vellora::ui::build_folders {

// The source tree's resources folder ("<source>/resources").
const char* SourceResources();

// The data folder of the program under the configured install prefix
// ("<prefix>/share/vellora").
const char* InstallData();

}  // namespace vellora::ui::build_folders
