#pragma once

// The work of a prompt load, off the UI thread: seeding an empty workspace with the default
// prompts, building and writing the index, parsing every indexed Promptfile again and
// sorting the documents. Free functions of plain values, so they run on any thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/state/PromptSearch.hpp"
#include "veltokit/indexing/WorkspaceWatcher.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto::app {

// What one load of a workspace found.
struct PromptLoad {
    // The documents, sorted by title in code-point order of the NFC text; equal titles keep
    // the index's order. Empty when `error` is set.
    std::vector<PromptDocument> prompts;
    // Built from `prompts`, so the UI thread need not.
    PromptSearchIndex searchIndex;
    // The description of the error that stopped the load (not one of a single file).
    std::optional<std::string> error;
    // The workspace folder is not there: `error` says so, and nothing was read or written.
    bool workspaceMissing = false;
    // The workspace folder is there but may not be read (its permissions, or those of a folder
    // above it): `error` says so, and nothing was read or written.
    bool workspaceUnreadable = false;
    // The Promptfiles left out, each "why, naming the file", in the order they were met.
    std::vector<std::string> leftOut;
    // The load wrote the index.
    bool indexWritten = false;
    // The load's write of the index failed (a full disk, a cache folder that may not be
    // written): why. Neither this nor indexWritten when it did not write (see below).
    std::optional<std::string> indexWriteError;
};

// Builds the index of the workspace at `workspacePath`; a workspace folder that is not there
// is a failure (workspaceMissing), and is never made again, and so is one that may not be
// read (workspaceUnreadable). A Promptfile that cannot be
// read or parsed is left out, the others load; the index is then not written, since
// reindexing would refuse to write it without that file. Otherwise the index is written (a
// failed write keeps no prompt from loading: the load says why, indexWriteError, for whoever
// tries again) into cache/, which is made only in a folder that holds a
// Promptfile: an empty folder may be the mount point of a drive not mounted now, which
// must stay empty. Then reads and parses each indexed Promptfile again: one that fails
// now is left out too. Each file left out is named in `leftOut` and by the line
// "Failed to parse <its path below the workspace>: <error>" on standard output. The write
// overlaps the second pass. `betweenPasses`, when given, runs after the build and before
// the second pass (tests change files there). A load that changes on disk called for gives
// what its watcher saw, `changes`: the index is then written only when they allow it
// (WorkspaceChanges::mayWrite), so that a folder being deleted is not written into.
PromptLoad loadWorkspacePrompts(const std::string& workspacePath,
                                const std::function<void()>& betweenPasses = {},
                                const std::shared_ptr<WorkspaceChanges>& changes = nullptr);

// Whether no folder is at `workspacePath` (after following links): the folder was moved away
// or deleted, or lies on a drive that is not mounted; a file, a link to one, a dangling link
// or a loop of links in its place is no workspace either. A folder that cannot be read is
// there.
bool workspaceFolderMissing(const std::string& workspacePath);

// What a load, and a request that needs the workspace, says of a workspace folder that is
// not there: "The workspace folder '<path>' is missing ...".
std::string workspaceMissingError(const std::string& workspacePath);

// What keeps the folder at `workspacePath` from being listed now: not there (`missing`, with
// workspaceMissingError), or there but not to be read by this process, itself or through a
// folder above it ("The workspace folder '<path>' cannot be read (Permission denied). ...").
// Nothing when it can be listed.
struct WorkspaceFolderProblem {
    std::string error;
    bool missing = false;
};
std::optional<WorkspaceFolderProblem> workspaceFolderProblem(const std::string& workspacePath);

// The load line for a load that left files out: "Failed to load prompts: " and what
// `leftOut` says of the first few, with a count of the rest.
std::string leftOutMessage(const std::vector<std::string>& leftOut);

// Copies the default prompts from `source` into the workspace at `workspacePath` when it
// holds no Promptfile yet. Existing files are never replaced; the outcome and every error
// are dropped.
void seedWorkspaceIfNeeded(const std::filesystem::path& workspacePath, const std::filesystem::path& source);

// Where the bundled default prompts may lie, in the order they are tried: the installed
// ones (<prefix>/share/velto/Prompts), "Resources/Prompts" one level above the executable's
// folder (a build folder inside the source tree), then the source tree's own.
std::vector<std::filesystem::path> defaultPromptsCandidates();

// The first of `candidates` at which anything exists (a folder or even a file), or nothing.
std::optional<std::filesystem::path> firstExistingPath(const std::vector<std::filesystem::path>& candidates);

}  // namespace velto::app
