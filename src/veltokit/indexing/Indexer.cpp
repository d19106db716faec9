#include "veltokit/indexing/Indexer.hpp"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "veltokit/foundation/Collation.hpp"
#include "veltokit/foundation/Error.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/foundation/ParallelFor.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/indexing/DirectoryWalker.hpp"
#include "veltokit/indexing/PromptIndexCodec.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto {

namespace {

// The file's modification time as a date. One that no date text holds is an error naming
// the file, never another date.
Instant modificationDate(const timespec& time, const std::string& file) {
    if (const std::optional<Instant> date = instantFromUnixSeconds(time.tv_sec)) return *date;
    throw PlatformError("The modification time of '" + file + "' lies outside the years 0001 to 9999", EOVERFLOW,
                        file);
}

std::string relativeTo(std::string_view root, std::string_view file) {
    const std::string rootPath = files::standardizePath(root);
    std::string filePath = files::standardizePath(file);
    if (filePath.size() > rootPath.size() + 1 && filePath.compare(0, rootPath.size(), rootPath) == 0 &&
        filePath[rootPath.size()] == '/') {
        return filePath.substr(rootPath.size() + 1);
    }
    return filePath;
}

// `name` with every byte that is no part of a UTF-8 character written as \xHH, so that
// a name the index cannot hold can still be shown.
std::string escapedName(std::string_view name) {
    std::string shown;
    for (std::size_t i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length > 0 && i + length <= name.size() && text::isValidUtf8(name.substr(i, length))) {
            shown.append(name.substr(i, length));
            i += length;
            continue;
        }
        static constexpr char digits[] = "0123456789ABCDEF";
        shown += "\\x";
        shown.push_back(digits[lead >> 4]);
        shown.push_back(digits[lead & 0xF]);
        ++i;
    }
    return shown;
}

// What the build does with one file that cannot be read or parsed: fail, with an error
// that names the file, or note it and go on.
using Failures = std::vector<Indexer::FileFailure>;

// What the walk found: a Promptfile, or a folder it could not read wholly.
struct Found {
    std::string path;
    int folderError = 0;  // the errno value for a folder; 0 for a Promptfile
};

// A folder whose Promptfiles cannot all be found fails the build as a file that cannot be
// read does: an index without them would say they are not there.
// A file or folder removed between the walk and its read (an editor saving by rename, say):
// the read found nothing there. A link whose target is missing is still there, and fails.
// (A file made again since then is seen by the next build.)
bool removedSinceTheWalk(const PlatformError& error, const std::string& path) {
    if (error.code() != ENOENT && error.code() != ENOTDIR) return false;
    struct stat info {};
    return ::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode);
}

PlatformError unreadableFolder(const std::string& folder, int error) {
    return PlatformError(PlatformError::fromErrno("Cannot read folder", escapedName(folder), error).what(), error,
                         folder);
}

// `relative` is the file's path below the root.
PromptIndexEntry makeEntry(const PromptDocument& document, const std::string& file, const timespec& modified,
                           const std::string& relative) {
    PromptIndexEntry entry;
    entry.id = document.id;
    entry.pulseMode = document.pulseMode;
    entry.pulseVibe = document.pulseVibe;
    entry.title = document.title;
    entry.author = document.author;
    entry.goal = document.goal;
    entry.tags = document.tags;
    entry.path = relative;  // UTF-8: the scan refuses any other name
    entry.updatedAt = document.updatedAt ? *document.updatedAt : modificationDate(modified, file);
    entry.hasTests = !document.tests.empty();
    entry.inputs = document.inputKeys();
    entry.confidentiality = document.confidentiality;
    entry.tribeId = document.tribeId;
    return entry;
}

// Walks the workspace and reads and parses its Promptfiles on every core while the walk
// goes on; `keep` turns each entry (with the collation key of its title) into what the
// caller holds on to. The results, and the error reported (that of the first failing
// file in scan order), are those of reading the files one after another. With `failures`,
// a file that cannot be read or parsed is noted there, in scan order, and left out.
template <class Kept>
std::vector<Kept> scanPromptfiles(const std::string& root,
                                  const std::function<Kept(PromptIndexEntry&&, std::string&&)>& keep,
                                  const Indexer::ParsedFile& parsed = {}, Failures* failures = nullptr) {
    const LocaleCollator& collator = LocaleCollator::current();
    const PromptfileParser parser;
    struct Scanned {
        std::optional<Kept> kept;
        std::unique_ptr<Indexer::FileFailure> failure;  // rare: kept small for the common case
    };
    std::vector<Scanned> scanned = mapInParallel<Found, Scanned>(
        [&](const std::function<void(Found)>& add) {
            DirectoryWalker(root).walk(
                [&](const DirectoryWalker::Entry& entry) {
                    if (!entry.isDirectory && DirectoryWalker::isPromptfileName(entry.name)) add({entry.path});
                },
                [&](const std::string& folder, int error) { add({folder, error}); });
        },
        [&](Found& found) -> Scanned {
            std::string& file = found.path;
            const std::string relative = relativeTo(root, file);
            const auto leftOut = [&](const std::string& reason, std::string message) {
                auto failure = std::make_unique<Indexer::FileFailure>(
                    Indexer::FileFailure{escapedName(relative), reason, std::move(message), file});
                return Scanned{std::nullopt, std::move(failure)};
            };
            try {
                if (found.folderError != 0) throw unreadableFolder(file, found.folderError);
                // The index is JSON: a name it cannot hold would be listed, then not found.
                if (!text::isValidUtf8(relative)) {
                    throw PlatformError("Cannot index '" + escapedName(relative) +
                                            "': the file name is not valid UTF-8; rename the file",
                                        EILSEQ, file);
                }
                // The file's modification time comes with the read: it stands in for a missing updated_at.
                timespec modified{};
                const std::string content = PromptfileParser::readFile(file, &modified);
                PromptDocument document = parser.parse(content, file);
                PromptIndexEntry entry = makeEntry(document, file, modified, relative);
                std::string titleKey = collator.sortKey(entry.title);
                if (parsed) parsed(std::move(file), content, std::move(document));
                return Scanned{keep(std::move(entry), std::move(titleKey)), nullptr};
            } catch (const PromptfileError& error) {
                // The parser knows the text, not where it lies.
                PromptfileError named = error.inFile(escapedName(relative));
                if (failures == nullptr) throw named;
                return leftOut(error.what(), named.what());
            } catch (const PlatformError& error) {
                // Gone since the walk: no longer part of the workspace, as if the walk had not seen it.
                // The workspace folder itself gone is another matter: nothing of it is known.
                if (file != root && removedSinceTheWalk(error, file)) return Scanned{};
                // The read's errors name the file already.
                if (failures == nullptr) throw;
                return leftOut(error.what(), error.what());
            }
        });
    std::vector<Kept> kept;
    kept.reserve(scanned.size());
    for (Scanned& item : scanned) {
        if (item.kept) {
            kept.push_back(std::move(*item.kept));
        } else if (item.failure && failures != nullptr) {
            failures->push_back(std::move(*item.failure));
        }
    }
    return kept;
}

// Title order. Stable: titles that collate as equal keep their scan order. The order is
// found on indices, so that what is kept is moved once.
template <class Kept>
std::vector<std::size_t> titleOrder(const std::vector<Kept>& kept) {
    std::vector<std::size_t> order(kept.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return kept[a].titleKey < kept[b].titleKey; });
    return order;
}

// Where this thread appends to the block it fills.
struct StoreCursor {
    std::uint64_t owner;  // the store the block belongs to (ids are never reused)
    char* next;
    std::size_t left;
};
thread_local StoreCursor storeCursor{0, nullptr, 0};

// Texts kept until the index is written. They go into large blocks mapped for them
// alone, each thread filling a block of its own: keeping thousands of texts then grows
// no heap page by page, and the blocks may be backed by huge pages.
class TextStore {
public:
    TextStore() : id_(nextId_.fetch_add(1)) {}
    ~TextStore() {
        for (const Block& block : blocks_) ::munmap(block.data, block.size);
    }
    TextStore(const TextStore&) = delete;
    TextStore& operator=(const TextStore&) = delete;

    // A copy of `text` that lives as long as the store. Safe from any thread.
    std::string_view keep(std::string_view text) {
        if (text.size() > blockSize / 4) {  // a large text has blocks of its own
            char* own = newBlock(text.size());
            std::memcpy(own, text.data(), text.size());
            return {own, text.size()};
        }
        StoreCursor& cursor = storeCursor;
        if (cursor.owner != id_ || cursor.left < text.size()) cursor = {id_, newBlock(blockSize), blockSize};
        char* at = cursor.next;
        std::memcpy(at, text.data(), text.size());
        cursor.next += text.size();
        cursor.left -= text.size();
        return {at, text.size()};
    }

private:
    static constexpr std::size_t blockSize = std::size_t{2} << 20;  // one huge page

    struct Block {
        void* data;
        std::size_t size;
    };

    // At least `size` bytes, in whole blocks aligned as huge pages are.
    char* newBlock(std::size_t size) {
        const std::size_t length = (std::max(size, blockSize) + blockSize - 1) / blockSize * blockSize;
        void* mapped = ::mmap(nullptr, length + blockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + blockSize - 1) & ~(std::uintptr_t{blockSize} - 1);
        if (aligned > start) ::munmap(mapped, aligned - start);
        if (const std::uintptr_t end = start + length + blockSize; end > aligned + length) {
            ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
        }
        ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);  // a hint; refused is fine
        try {
            const std::lock_guard lock(mutex_);
            blocks_.push_back({reinterpret_cast<void*>(aligned), length});
        } catch (...) {
            ::munmap(reinterpret_cast<void*>(aligned), length);
            throw;
        }
        return reinterpret_cast<char*>(aligned);
    }

    static inline std::atomic<std::uint64_t> nextId_{1};
    const std::uint64_t id_;
    std::mutex mutex_;
    std::vector<Block> blocks_;
};

}  // namespace

Indexer::Indexer(Workspace workspace) : workspace_(std::move(workspace)) {}

namespace {

PromptIndex buildIndexOf(const std::string& root, Failures* failures) {
    struct Built {
        PromptIndexEntry entry;
        std::string titleKey;
    };
    std::vector<Built> built = scanPromptfiles<Built>(
        root, [](PromptIndexEntry&& entry, std::string&& key) { return Built{std::move(entry), std::move(key)}; },
        {}, failures);

    PromptIndex index;
    index.version = PromptIndex::currentVersion;
    index.prompts.reserve(built.size());
    for (const std::size_t i : titleOrder(built)) index.prompts.push_back(std::move(built[i].entry));
    index.generatedAt = currentInstant();
    return index;
}

}  // namespace

PromptIndex Indexer::buildIndex() const { return buildIndexOf(workspace_.rootURL().string(), nullptr); }

std::string indexRetryPauseText(std::chrono::milliseconds pause) {
    const auto ms = pause.count();
    if (ms % 1000 != 0) return std::to_string(ms) + " ms";
    if (ms % 60'000 == 0) return std::to_string(ms / 60'000) + " min";
    return std::to_string(ms / 1000) + " s";
}

void Indexer::rebuildIndex() const { writeIndexText(buildIndexText()); }

Indexer::BuiltIndex Indexer::buildIndexText(const ParsedFile& parsed, bool leaveOutBadFiles) const {
    // Each entry is encoded where it was parsed and only its text is kept: the entries
    // of a large workspace never sit in memory all at once, nor does the index's text.
    struct Encoded {
        std::string_view text;  // empty when the fast writer does not take the entry
        std::string_view titleKey;
        std::string_view path;
    };
    struct Storage {
        TextStore store;
        std::string frame;
        std::string whole;  // the general road's text
    };
    auto storage = std::make_shared<Storage>();
    TextStore& store = storage->store;
    BuiltIndex built;
    Failures* failures = leaveOutBadFiles ? &built.leftOut : nullptr;
    const std::vector<Encoded> encoded =
        scanPromptfiles<Encoded>(workspace_.rootURL().string(), [&](PromptIndexEntry&& entry, std::string&& key) {
            const std::optional<std::string> text = index_codec::encodeEntry(entry, json::Style::pretty);
            return Encoded{text ? store.keep(*text) : std::string_view(), store.keep(key), store.keep(entry.path)};
        },
        parsed, failures);
    std::vector<std::string_view> entries;
    entries.reserve(encoded.size());
    built.paths.reserve(encoded.size());
    for (const std::size_t i : titleOrder(encoded)) {
        if (encoded[i].text.empty()) {
            // Text the fast writer does not take: the general road reports it.
            if (failures != nullptr) failures->clear();
            const PromptIndex index = buildIndexOf(workspace_.rootURL().string(), failures);
            storage->whole = index.encode();
            built.pieces = {storage->whole};
            built.paths.clear();
            for (const PromptIndexEntry& entry : index.prompts) built.paths.push_back(store.keep(entry.path));
            built.storage = std::move(storage);
            return built;
        }
        entries.push_back(encoded[i].text);
        built.paths.push_back(encoded[i].path);
    }
    built.pieces = index_codec::assemble(currentInstant(), PromptIndex::currentVersion, entries, json::Style::pretty,
                                         storage->frame);
    built.storage = std::move(storage);
    return built;
}

void Indexer::writeIndexText(const BuiltIndex& index, files::MissingRoot missingRoot) const {
    // Into cache/ only as a real folder: never through a link, which may lead out of the workspace.
    files::writeAtomically(files::openFolderBelow(workspace_.rootURL(), {"cache"}, missingRoot),
                           workspace_.indexURL().filename().string(), index.pieces);
}

void Indexer::writeIndex(const PromptIndex& index) const {
    const std::string text = index.encode();
    files::writeAtomically(files::openFolderBelow(workspace_.rootURL(), {"cache"}),
                           workspace_.indexURL().filename().string(), text);
}

PromptIndex Indexer::loadIndex() const {
    PromptIndex index = PromptIndex::decode(files::readTextFile(workspace_.indexURL(), nullptr, maxIndexBytes));
    PromptIndex::checkVersion(index.version);
    return index;
}

PromptIndex Indexer::ensureIndex() const {
    struct stat info {};
    if (::stat(workspace_.indexURL().c_str(), &info) == 0) {
        return loadIndex();
    }
    PromptIndex index = buildIndex();
    writeIndex(index);
    return index;
}

std::string Indexer::ensureIndexText(json::Style style) const {
    struct stat info {};
    if (::stat(workspace_.indexURL().c_str(), &info) != 0) return ensureIndex().encode(style);
    const std::string stored = files::readTextFile(workspace_.indexURL(), nullptr, maxIndexBytes);
    std::int64_t version = 0;
    std::optional<std::string> text;
    try {
        text = index_codec::reencode(stored, style, index_codec::readingCharge(stored.size()), &version);
    } catch (const json::DecodeError& error) {
        throw index_codec::damaged(error);
    }
    if (text) {
        PromptIndex::checkVersion(version);
        return std::move(*text);
    }
    const PromptIndex index = PromptIndex::decode(stored);
    PromptIndex::checkVersion(index.version);
    return index.encode(style);
}

std::string Indexer::relativePath(const std::filesystem::path& root, const std::filesystem::path& file) {
    return relativeTo(root.string(), file.string());
}

}  // namespace velto
