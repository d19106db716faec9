#include "veltokit/run/RunCodec.hpp"
#include "veltokit/run/RunHistory.hpp"

#include <cerrno>
#include <string>

#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto {

namespace {

// Far beyond any number of runs one prompt can finish within one second; only a folder
// that refuses every name ends the search.
constexpr int maximumAttempts = 10000;

}  // namespace

std::filesystem::path RunHistory::save(const RunRecord& record) const { return save(record, record.output); }

std::filesystem::path RunHistory::save(const RunRecord& record, std::string_view output) const {
    // Never through a link for runs/, which may lead out of the workspace: neither the
    // record nor the clearing below.
    const files::WritableFolder folder =
        files::openFolderBelow(workspace_.rootURL(), {workspace_.runsURL().filename().string()});
    // Each record has a name of its own, so a save killed half way leaves a temporary file
    // that no later save of that name would clear: every save clears them all.
    files::removeAbandonedTemporaryFiles(folder);

    const std::string stem = record.promptId + "_" + formatIso8601ForFileName(record.timestamp);
    const std::string content = json::writeRecord(record, output);

    // Publishing without replacing keeps every record, also when two runs of one prompt
    // (a script running prompts in parallel, the app and the command line together)
    // finish within the same second.
    for (int attempt = 1; attempt <= maximumAttempts; ++attempt) {
        // Not "-" + number: for that form GCC 12 warns at -O3 of a copy larger than any object
        // (-Wstringop-overflow), which a number's digits never are.
        const std::string suffix = attempt == 1 ? std::string() : std::to_string(attempt).insert(0, 1, '-');
        const std::string name = stem + suffix + ".json";
        if (files::writeAtomicallyIfAbsent(folder, name, content)) return folder.path() / name;
    }
    throw PlatformError::fromErrno("Cannot write", (folder.path() / (stem + ".json")).string(), EEXIST);
}

}  // namespace velto
