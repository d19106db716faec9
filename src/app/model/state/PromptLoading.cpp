#include "app/model/state/PromptLoading.hpp"

#include "app/model/state/AppStateError.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "veltokit/Workspace.hpp"
#include "veltokit/defaults/DefaultPromptInstaller.hpp"
#include "veltokit/foundation/Error.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/ParallelFor.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/indexing/Indexer.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto::app {

namespace fs = std::filesystem;

namespace {

void printLine(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// What tells a file's bytes apart: their length and a 64-bit hash. Keeping the bytes
// themselves for every file would double what the load holds at its peak.
struct Fingerprint {
    std::size_t size;
    std::size_t hash;
    explicit Fingerprint(std::string_view bytes) : size(bytes.size()), hash(std::hash<std::string_view>()(bytes)) {}
    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// One Promptfile as the index build read and parsed it.
struct FirstRead {
    FirstRead(Fingerprint bytes, PromptDocument&& document) : bytes(bytes), document(std::move(document)) {}
    Fingerprint bytes;
    PromptDocument document;
    std::atomic<bool> taken{false};  // a path the index lists twice gets the document once
};

// Writes the index into cache/ only as a real folder (never through a link, which may lead
// out of the workspace), and never makes the workspace folder: one that went away since the
// build stays gone. cache/ is made only for an index that lists something, so an empty folder
// (a drive's mount point) stays empty; and, with `changes`, only as they allow.
// Returns whether it wrote; throws what the write threw.
bool writeIndexInPlace(const Indexer& indexer, const Workspace& workspace, const Indexer::BuiltIndex& index,
                       const std::shared_ptr<WorkspaceChanges>& changes, WorkspaceChanges::Mark begun) {
    std::error_code error;
    const bool makesCacheFolder = !fs::exists(fs::symlink_status(workspace.cacheURL(), error));
    if (index.paths.empty() && makesCacheFolder) return false;
    if (changes && !changes->mayWrite(begun, makesCacheFolder)) return false;
    indexer.writeIndexText(index, files::MissingRoot::fail);
    return true;
}

}  // namespace

bool workspaceFolderMissing(const std::string& workspacePath) {
    return files::lookAtFolder(workspacePath).kind == files::FolderLook::Kind::none;
}

std::string workspaceMissingError(const std::string& workspacePath) {
    return AppStateError::workspaceMissing(workspacePath).what();
}

std::optional<WorkspaceFolderProblem> workspaceFolderProblem(const std::string& workspacePath) {
    const files::FolderLook look = files::lookAtFolder(workspacePath);
    switch (look.kind) {
        case files::FolderLook::Kind::folder: return std::nullopt;
        case files::FolderLook::Kind::none: return WorkspaceFolderProblem{workspaceMissingError(workspacePath), true};
        case files::FolderLook::Kind::unknown:
        case files::FolderLook::Kind::unreadable: break;
    }
    return WorkspaceFolderProblem{
        AppStateError::workspaceUnreadable(workspacePath, std::generic_category().message(look.error)).what(), false};
}

PromptLoad loadWorkspacePrompts(const std::string& workspacePath, const std::function<void()>& betweenPasses,
                                const std::shared_ptr<WorkspaceChanges>& changes) {
    PromptLoad load;
    const WorkspaceChanges::Mark begun = changes ? changes->mark() : WorkspaceChanges::Mark{};
    if (auto problem = workspaceFolderProblem(workspacePath)) {
        load.error = std::move(problem->error);
        load.workspaceMissing = problem->missing;
        load.workspaceUnreadable = !problem->missing;
        return load;
    }
    const Workspace workspace{fs::path(workspacePath)};
    const Indexer indexer(workspace);
    Indexer::BuiltIndex index;
    std::mutex firstReadsMutex;
    std::unordered_map<std::string, FirstRead> firstReads;
    try {
        // One bad file must not hide all the others: it is left out and named.
        index = indexer.buildIndexText(
            [&](std::string&& file, std::string_view content, PromptDocument&& document) {
                const Fingerprint bytes(content);
                const std::lock_guard lock(firstReadsMutex);
                firstReads.try_emplace(std::move(file), bytes, std::move(document));
            },
            true);
    } catch (const std::exception& error) {
        load.error = error.what();
        return load;
    }
    for (const Indexer::FileFailure& failure : index.leftOut) {
        printLine("Failed to parse " + failure.path + ": " + failure.reason);
        load.leftOut.push_back(failure.message);
    }
    // The index file is written while the Promptfiles are read again. A failed write (a
    // read-only cache folder, say) must not keep the prompts from loading: it is said in
    // the result. An index without a file that is there is one the command line would never
    // write: it would list the prompts as if that file did not exist.
    bool indexWritten = false;
    std::optional<std::string> indexWriteError;
    std::jthread writer;
    if (index.leftOut.empty()) {
        writer = std::jthread([&indexer, &workspace, &index, &changes, begun, &indexWritten, &indexWriteError] {
            try {
                indexWritten = writeIndexInPlace(indexer, workspace, index, changes, begun);
            } catch (const std::exception& error) {
                indexWriteError = error.what();
            }
        });
    }
    if (betweenPasses) betweenPasses();

    // The files may have changed since the build: each is read again, on every core, and
    // parsed straight into its place in the list, with the key of its title for sorting.
    // Parsing is a function of the bytes and the path: a file that still holds what the
    // build parsed takes the build's document rather than being parsed twice.
    const std::size_t count = index.paths.size();
    std::vector<PromptDocument> documents(count);
    std::vector<std::string> titleKeys(count);
    std::vector<std::string> failures(count);
    std::vector<std::string> namedFailures(count);
    const PromptfileParser parser;
    mapInParallel<std::size_t, char>(
        [count](const std::function<void(std::size_t)>& add) {
            for (std::size_t i = 0; i < count; ++i) add(i);
        },
        [&](std::size_t& i) {
            const std::string_view path = index.paths[i];
            try {
                const std::string file = workspace.resolvePath(std::string(path));
                const std::string content = PromptfileParser::readFile(file);
                const auto first = firstReads.find(file);
                if (first != firstReads.end() && first->second.bytes == Fingerprint(content) &&
                    !first->second.taken.exchange(true)) {
                    documents[i] = std::move(first->second.document);
                } else {
                    documents[i] = parser.parse(content, file);
                }
                titleKeys[i] = text::toNFC(documents[i].title);
            } catch (const std::exception& error) {
                failures[i] = "Failed to parse " + std::string(path) + ": " + error.what();
                // A read error names the file already; the parser's does not.
                const bool named = dynamic_cast<const PlatformError*>(&error) != nullptr;
                namedFailures[i] = named ? std::string(error.what()) : std::string(path) + ": " + error.what();
            }
            return char{};
        });
    firstReads.clear();

    // Failures are reported in index order and leave the list.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!failures[i].empty()) {
            printLine(failures[i]);
            load.leftOut.push_back(std::move(namedFailures[i]));
            continue;
        }
        if (kept != i) {
            documents[kept] = std::move(documents[i]);
            titleKeys[kept] = std::move(titleKeys[i]);
        }
        ++kept;
    }
    documents.resize(kept);

    // Stable, by code point of the NFC title (the byte order of NFC UTF-8): equal titles keep
    // the index's order. The documents are put in that order where they are, not copied:
    // place k takes the document at order[k], and each cycle of that mapping is walked once.
    std::vector<std::size_t> order(kept);
    for (std::size_t i = 0; i < kept; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return titleKeys[a] < titleKeys[b]; });
    std::vector<bool> placed(kept, false);
    for (std::size_t start = 0; start < kept; ++start) {
        if (placed[start]) continue;
        PromptDocument held = std::move(documents[start]);
        std::size_t k = start;
        while (true) {
            placed[k] = true;
            const std::size_t from = order[k];
            if (from == start) {
                documents[k] = std::move(held);
                break;
            }
            documents[k] = std::move(documents[from]);
            k = from;
        }
    }
    load.prompts = std::move(documents);
    load.searchIndex = PromptSearchIndex(load.prompts);
    if (writer.joinable()) writer.join();
    load.indexWritten = indexWritten;
    load.indexWriteError = std::move(indexWriteError);
    return load;
}

std::string leftOutMessage(const std::vector<std::string>& leftOut) {
    // The line stays readable; standard output has every file.
    constexpr std::size_t shown = 3;
    std::string message = "Failed to load prompts: ";
    for (std::size_t i = 0; i < leftOut.size() && i < shown; ++i) {
        if (i > 0) message += "; ";
        message += leftOut[i];
    }
    if (leftOut.size() > shown) {
        const std::size_t more = leftOut.size() - shown;
        message += "; and " + std::to_string(more) + (more == 1 ? " more file" : " more files");
    }
    return message;
}

void seedWorkspaceIfNeeded(const fs::path& workspacePath, const fs::path& source) {
    try {
        DefaultPromptInstaller::install(source, workspacePath, false, true);
    } catch (const std::exception&) {
        // Seeding is a courtesy: a workspace without the defaults still works.
    }
}

std::vector<fs::path> defaultPromptsCandidates() {
    std::vector<fs::path> candidates = DefaultPromptInstaller::bundledSourceCandidates();
#ifdef VELTO_SOURCE_PROMPTS_DIR
    candidates.emplace_back(VELTO_SOURCE_PROMPTS_DIR);
#endif
    return candidates;
}

std::optional<fs::path> firstExistingPath(const std::vector<fs::path>& candidates) {
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        if (fs::exists(candidate, error)) return candidate;
    }
    return std::nullopt;
}

}  // namespace velto::app
