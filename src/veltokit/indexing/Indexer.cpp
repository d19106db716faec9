#include "veltokit/indexing/Indexer.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "veltokit/foundation/Collation.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/ParallelFor.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/indexing/DirectoryWalker.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto {

namespace {

std::optional<Instant> modificationTime(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return std::nullopt;
    }
    const auto sinceEpoch = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return Instant(std::chrono::duration_cast<Instant::duration>(sinceEpoch));
}

PromptIndexEntry makeEntry(const PromptDocument& document, const std::filesystem::path& file,
                           const std::filesystem::path& root) {
    PromptIndexEntry entry;
    entry.id = document.id;
    entry.pulseMode = document.pulseMode;
    entry.pulseVibe = document.pulseVibe;
    entry.title = document.title;
    entry.author = document.author;
    entry.goal = document.goal;
    entry.tags = document.tags;
    // File names need not be UTF-8, but the index is JSON: such bytes become U+FFFD.
    entry.path = text::toValidUtf8(Indexer::relativePath(root, file));
    entry.updatedAt = document.updatedAt ? document.updatedAt : modificationTime(file);
    entry.hasTests = !document.tests.empty();
    entry.inputs = document.inputKeys();
    entry.confidentiality = document.confidentiality;
    entry.tribeId = document.tribeId;
    return entry;
}

}  // namespace

Indexer::Indexer(Workspace workspace) : workspace_(std::move(workspace)) {}

PromptIndex Indexer::buildIndex() const {
    const std::filesystem::path& root = workspace_.rootURL();
    const std::vector<std::filesystem::path> files = DirectoryWalker(root).promptFiles();

    // Files are read and parsed on every core; each result has its own slot, so the
    // entries and the error reported (that of the first failing file in scan order)
    // are those of reading the files one after another.
    struct Built {
        PromptIndexEntry entry;
        std::string titleKey;  // the collation key of the title
    };
    std::vector<Built> built(files.size());
    const LocaleCollator& collator = LocaleCollator::current();
    const PromptfileParser parser;
    parallelFor(files.size(), [&](std::size_t i) {
        const std::filesystem::path& file = files[i];
        const std::string content = files::readTextFile(file);
        const PromptDocument document = parser.parse(content, file.string());
        built[i].entry = makeEntry(document, file, root);
        built[i].titleKey = collator.sortKey(built[i].entry.title);
    });

    // Stable: titles that collate as equal keep their scan order.
    std::stable_sort(built.begin(), built.end(), [](const Built& a, const Built& b) { return a.titleKey < b.titleKey; });

    PromptIndex index;
    index.version = PromptIndex::currentVersion;
    index.prompts.reserve(built.size());
    for (Built& item : built) index.prompts.push_back(std::move(item.entry));
    index.generatedAt = std::chrono::system_clock::now();
    return index;
}

void Indexer::writeIndex(const PromptIndex& index) const {
    files::createDirectories(workspace_.cacheURL());
    files::writeAtomically(workspace_.indexURL(), index.encode());
}

PromptIndex Indexer::loadIndex() const { return PromptIndex::decode(files::readTextFile(workspace_.indexURL())); }

PromptIndex Indexer::ensureIndex() const {
    struct stat info {};
    if (::stat(workspace_.indexURL().c_str(), &info) == 0) {
        return loadIndex();
    }
    PromptIndex index = buildIndex();
    writeIndex(index);
    return index;
}

std::string Indexer::relativePath(const std::filesystem::path& root, const std::filesystem::path& file) {
    const std::string rootPath = files::standardizePath(root.string());
    std::string filePath = files::standardizePath(file.string());
    if (filePath.size() > rootPath.size() + 1 && filePath.compare(0, rootPath.size(), rootPath) == 0 &&
        filePath[rootPath.size()] == '/') {
        return filePath.substr(rootPath.size() + 1);
    }
    return filePath;
}

}  // namespace velto
