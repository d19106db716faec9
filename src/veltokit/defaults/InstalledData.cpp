#include "veltokit/defaults/InstalledData.hpp"

#include "veltokit/foundation/Environment.hpp"

// The installation's data folder as seen from its folder of programs ("../share/velto"
// with the usual layout); set by the build from the install directories.
#ifndef VELTO_DATA_FROM_BINDIR
#define VELTO_DATA_FROM_BINDIR "../share/velto"
#endif

namespace velto::installed {

namespace fs = std::filesystem;

std::vector<fs::path> dataFolderCandidates(const fs::path& executable) {
    const fs::path programs = executable.parent_path();
    return {(programs / VELTO_DATA_FROM_BINDIR).lexically_normal(), programs.parent_path() / "Resources"};
}

std::vector<fs::path> dataFolderCandidates() {
    const auto executable = env::executablePath();
    if (!executable) return {};
    return dataFolderCandidates(fs::path(*executable));
}

}  // namespace velto::installed
