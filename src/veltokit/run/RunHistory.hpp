#pragma once

#include <filesystem>
#include <string_view>

#include "veltokit/Workspace.hpp"
#include "veltokit/run/RunRecord.hpp"

namespace velto {

// Writes run records, one file per run, into the workspace's runs folder. Never reads,
// lists or prunes the records (only the temporary files of killed saves are cleared).
class RunHistory {
public:
    explicit RunHistory(Workspace workspace) : workspace_(std::move(workspace)) {}

    // Creates the runs folder when missing and writes the record, pretty-printed with
    // sorted keys, to "runs/<prompt id>_<yyyy-MM-ddTHH-mm-ssZ>.json". An existing record is
    // never replaced: when that name is taken (two runs of one prompt in the same second)
    // the record goes to "...Z-2.json", "...Z-3.json" and so on. Returns the file written.
    // Throws the PlatformError unchanged; nothing partial is left behind. Temporary files
    // that saves killed half way left in the folder are removed first. A runs folder that
    // is a symbolic link is neither written nor cleared through: a PlatformError names it.
    std::filesystem::path save(const RunRecord& record) const;
    // The same with `output` as the record's output (record.output is not read): a run's
    // output, which may be megabytes, is written from where it is rather than copied into the
    // record first.
    std::filesystem::path save(const RunRecord& record, std::string_view output) const;

    const Workspace& workspace() const noexcept { return workspace_; }

private:
    Workspace workspace_;
};

}  // namespace velto
