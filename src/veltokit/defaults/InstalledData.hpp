#pragma once

// Where the data that ships with Velto (the folders "Prompts" and "Icons") lies beside a
// program: in an installation, the file-system hierarchy's data folder of its prefix; in a
// build folder, the source tree's Resources one level up.

#include <filesystem>
#include <vector>

namespace velto::installed {

// The data folders for the program at `executable`, in the order they are tried:
// <prefix>/share/velto for <prefix>/bin/<program> (the data folder as installed, relative
// to the folder of programs), then "Resources" one level above the program's folder
// (build/velto finds the source tree's Resources). Nothing is checked on disk.
std::vector<std::filesystem::path> dataFolderCandidates(const std::filesystem::path& executable);

// The same for the running program; empty when its path is unknown.
std::vector<std::filesystem::path> dataFolderCandidates();

}  // namespace velto::installed
