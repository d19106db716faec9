#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/Workspace.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/indexing/PromptIndex.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto {

// An index write that failed (a full disk, a cache folder that may not be written) leaves the
// index out of step with the Promptfiles until it is written. Whoever keeps it in step
// (`velto watch`, the application) tries again on its own, without waiting for a change:
// after indexRetryFirstPause, then after twice the pause before each time, up to
// indexRetryLongestPause, until a write succeeds or the workspace folder goes.
inline constexpr std::chrono::milliseconds indexRetryFirstPause{1000};
inline constexpr std::chrono::milliseconds indexRetryLongestPause{60'000};

// The pause after `pause`: twice as long, but never longer than `longest`.
constexpr std::chrono::milliseconds nextIndexRetryPause(std::chrono::milliseconds pause,
                                                        std::chrono::milliseconds longest) {
    return std::min(pause * 2, longest);
}

// A pause as the lines that tell of a try again say it: "2 s", "1 min", or "250 ms" for one
// that is no whole second.
std::string indexRetryPauseText(std::chrono::milliseconds pause);

// Builds, writes, loads and ensures the index of one workspace. Made per use and
// dropped afterwards: it keeps no state and caches nothing between calls.
class Indexer final {
public:
    explicit Indexer(Workspace workspace);

    // The largest stored index read: far beyond the index of any real workspace, but a
    // link to an endless or enormous file is not read to its end.
    static constexpr std::size_t maxIndexBytes = std::size_t{1} << 30;

    // Scans the workspace and parses every Promptfile. The first file that cannot be read
    // (PlatformError) or parsed (PromptfileError) fails the whole build; there is no
    // partial index. Each error names its file: a read error by the path as the scan found
    // it, a parse error by its path below the root ("notes/a.velto.md: Missing required
    // field: 'id'"). A file whose name is not UTF-8 cannot be an entry of the index, which
    // is JSON: it is a PlatformError naming it with the odd bytes escaped. A folder that
    // cannot be read (permissions, an I/O error) may hold Promptfiles: it fails the build
    // in its place in the scan, as a PlatformError "Cannot read folder '<path as the scan
    // found it>': <reason>". Hidden and skipped folders are never read, so never fail. A
    // missing root gives an empty index. Writes nothing.
    PromptIndex buildIndex() const;

    // writeIndex(buildIndex()) with the same bytes and errors, holding only each entry's
    // encoded text rather than every entry at once: what reindexing uses.
    void rebuildIndex() const;

    // A Promptfile (or a folder that cannot be read) that a build left out, and why.
    struct FileFailure {
        // Below the root, as an index entry would hold it; bytes that are not UTF-8 escaped.
        std::string path;
        // The error's own text.
        std::string reason;
        // The error as the build that stops at it reports it, naming the file.
        std::string message;
        // The path as the scan found it, unescaped.
        std::string file;
    };

    // An index built as rebuildIndex builds it, not yet written: the file's text in pieces
    // and each entry's path, in index order. The views stay valid while the value lives.
    struct BuiltIndex {
        std::vector<std::string_view> pieces;
        std::vector<std::string_view> paths;
        std::shared_ptr<const void> storage;
        // The files left out, in scan order (only when the build was asked to go on).
        std::vector<FileFailure> leftOut;
    };
    // What the build read of one Promptfile and parsed from it: the file's path as the walk
    // found it, its bytes and the document. Called on the build's threads, several at once.
    using ParsedFile = std::function<void(std::string&& file, std::string_view content, PromptDocument&& document)>;
    // buildIndex() with the same entries and errors, kept as text. `parsed`, when given,
    // receives each file the build parsed. With `leaveOutBadFiles`, a Promptfile that
    // cannot be read or parsed does not fail the build: it is left out and listed in
    // `leftOut`. Such an index lacks files that reindexing would refuse to go without, so
    // it is not to be written.
    BuiltIndex buildIndexText(const ParsedFile& parsed = {}, bool leaveOutBadFiles = false) const;
    // writeIndex() of the built index: the same bytes and errors. With MissingRoot::fail a
    // workspace folder that went away is not made again: that is an error.
    void writeIndexText(const BuiltIndex& index, files::MissingRoot missingRoot = files::MissingRoot::make) const;

    // Creates cache/ (and the root) and replaces cache/index.v1.json atomically; a failure
    // leaves the earlier file as it was. A cache/ that is a symbolic link is not written
    // through: a PlatformError names it. Throws PlatformError or json::EncodeError.
    void writeIndex(const PromptIndex& index) const;

    // Reads and strictly decodes cache/index.v1.json. Throws PlatformError (missing or
    // unreadable file, not a regular file, larger than maxIndexBytes) or json::DecodeError.
    PromptIndex loadIndex() const;

    // The stored index when the file exists (no staleness check; a corrupt file is
    // thrown, not rebuilt); otherwise builds, writes and returns a new one.
    PromptIndex ensureIndex() const;

    // ensureIndex().encode(style), with the same errors, holding no more than one entry
    // of a stored index at a time.
    std::string ensureIndexText(json::Style style) const;

    // The file's path relative to the root, as index entries record it: both paths are
    // standardised lexically; when the file lies below the root the root's path and "/"
    // are removed, otherwise the file's whole standardised path is returned.
    static std::string relativePath(const std::filesystem::path& root, const std::filesystem::path& file);

private:
    Workspace workspace_;
};

}  // namespace velto
