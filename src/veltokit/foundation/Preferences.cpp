#include "veltokit/foundation/Preferences.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "veltokit/Workspace.hpp"
#include "veltokit/foundation/Environment.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto {

struct PreferencesRead::Values {
    json::Json object;
};

namespace {

// What a JSON value is, for a file that holds one other than an object.
std::string_view kindOf(const json::Json& value) {
    if (value.is_array()) return "an array";
    if (value.is_string()) return "a string";
    if (value.is_boolean()) return "a Boolean";
    if (value.is_number()) return "a number";
    return "null";
}

// The reason of a read error without the "Cannot read '<file>': " the message starts with.
std::string readFailureReason(const PlatformError& error, const std::string& file) {
    const std::string prefix = "Cannot read '" + file + "': ";
    std::string message = error.what();
    if (message.starts_with(prefix)) message.erase(0, prefix.size());
    return message;
}

std::atomic<std::uint64_t> parses{0};

// What the file holds, read and parsed now.
PreferencesRead parseFile(const std::filesystem::path& fileURL) {
    std::string bytes;
    try {
        bytes = files::readFileBytes(fileURL.string(), nullptr, Preferences::maxFileBytes);
    } catch (const PlatformError& error) {
        if (error.code() == ENOENT) return PreferencesRead::absent(fileURL);
        return PreferencesRead::unreadable(fileURL, readFailureReason(error, fileURL.string()));
    }
    ++parses;
    json::Json value;
    try {
        // Nested past json::maxDepth, or larger in memory than a file of its size can be, is
        // no settings file either.
        value = json::parse(bytes);
    } catch (const json::DecodeError& error) {
        // The parser's own words: where it stopped, and what it expected there.
        const auto& values = error.values();
        return PreferencesRead::damaged(fileURL, values.size() > 1 ? values[1] : std::string(error.what()));
    }
    if (!value.is_object()) {
        return PreferencesRead::damaged(fileURL, "it holds " + std::string(kindOf(value)) + ", not an object");
    }
    // A file that the next save would write past the read bound would be lost at the read after.
    if (!json::writeWithin(value, json::Style::pretty, Preferences::maxFileBytes - 1)) {
        return PreferencesRead::damaged(fileURL, "written back, it would be larger than the " +
                                                     std::to_string(Preferences::maxFileBytes >> 10) +
                                                     " KiB a settings file may hold");
    }
    auto values = std::make_shared<PreferencesRead::Values>();
    values->object = std::move(value);
    return PreferencesRead::of(fileURL, std::move(values));
}

// Which file a path names, as it stands: a file that changed is another one.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t modified[2];
    std::int64_t changed[2];
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<FileIdentity> identityOf(const std::filesystem::path& fileURL) {
    struct stat info {};
    if (::stat(fileURL.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileIdentity{info.st_dev,
                        info.st_ino,
                        info.st_size,
                        {info.st_mtim.tv_sec, info.st_mtim.tv_nsec},
                        {info.st_ctim.tv_sec, info.st_ctim.tv_nsec}};
}

// The last read of each file, so that every getter does not parse the file again: a file is
// parsed once each time it changes. Shared by every Preferences of the process, on any thread.
class ReadCache {
public:
    PreferencesRead read(const std::filesystem::path& fileURL) {
        // Taken before the read: a file that changes while it is read is read again next time.
        const std::optional<FileIdentity> identity = identityOf(fileURL);
        if (identity) {
            const std::lock_guard lock(mutex_);
            const auto found = entries_.find(fileURL.string());
            if (found != entries_.end() && found->second.identity == *identity) return found->second.read;
        }
        PreferencesRead read = parseFile(fileURL);
        const std::lock_guard lock(mutex_);
        if (identity && (read.status() == PreferencesRead::Status::read || read.status() == PreferencesRead::Status::damaged)) {
            // A few files at most in a program's life; tests make many.
            if (entries_.size() >= 16) entries_.clear();
            entries_.insert_or_assign(fileURL.string(), Entry{*identity, read});
        } else {
            entries_.erase(fileURL.string());
        }
        return read;
    }

    void forget(const std::filesystem::path& fileURL) {
        const std::lock_guard lock(mutex_);
        entries_.erase(fileURL.string());
    }

private:
    struct Entry {
        FileIdentity identity;
        PreferencesRead read;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

ReadCache& readCache() {
    static ReadCache cache;
    return cache;
}

PreferencesRead readFile(const std::filesystem::path& fileURL) { return readCache().read(fileURL); }

const json::Json* find(const json::Json& object, std::string_view key) {
    const auto found = object.find(std::string(key));
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

// Stores one value and keeps the others (see Preferences::set).
void store(const std::filesystem::path& fileURL, std::string_view key, json::Json value) {
    const PreferencesRead current = readFile(fileURL);
    switch (current.status()) {
        case PreferencesRead::Status::absent:
        case PreferencesRead::Status::read: break;
        // Its text may be a person's edit half done: only they may replace it.
        case PreferencesRead::Status::damaged: throw PreferencesError::damaged(current.problem());
        // It may hold values we would lose.
        case PreferencesRead::Status::unreadable: throw PlatformError(current.problem(), EIO, fileURL.string());
    }
    // A copy of what was read: its depth is held to json::maxDepth.
    json::Json object = current.values() != nullptr ? current.values()->object : json::Json::object();
    object[std::string(key)] = std::move(value);
    const std::optional<std::string> text = json::writeWithin(object, json::Style::pretty, Preferences::maxFileBytes - 1);
    // Only a value that is itself too large gets here: the file was read as one that fits.
    if (!text) {
        throw PlatformError("Cannot save '" + std::string(key) + "' to '" + fileURL.string() +
                                "': the settings would be larger than a settings file may hold",
                            EFBIG, fileURL.string());
    }
    if (fileURL.has_parent_path()) {
        files::createDirectories(fileURL.parent_path());
    }
    readCache().forget(fileURL);
    files::writeAtomically(fileURL, *text + "\n");
}

// Renames `from` to `to` unless something is at `to`; false when something is.
bool renameIfAbsent(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) throw PlatformError::fromErrno("Cannot rename", from.string(), errno);
    // The file system cannot rename without replacing: a hard link never replaces.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        throw PlatformError::fromErrno("Cannot rename", from.string(), errno);
    }
    if (::unlink(from.c_str()) != 0) throw PlatformError::fromErrno("Cannot rename", from.string(), errno);
    return true;
}

}  // namespace

PreferencesError PreferencesError::damaged(const std::string& problem) {
    return PreferencesError(Kind::damaged, {problem}, problem + "; it was not overwritten");
}

PreferencesRead::PreferencesRead(Status status, std::filesystem::path file, std::string reason,
                                 std::shared_ptr<const Values> values)
    : status_(status), file_(std::move(file)), reason_(std::move(reason)), values_(std::move(values)) {}

PreferencesRead PreferencesRead::absent(std::filesystem::path file) { return {Status::absent, std::move(file), {}, {}}; }

PreferencesRead PreferencesRead::of(std::filesystem::path file, std::shared_ptr<const Values> values) {
    return {Status::read, std::move(file), {}, std::move(values)};
}

PreferencesRead PreferencesRead::damaged(std::filesystem::path file, std::string reason) {
    return {Status::damaged, std::move(file), std::move(reason), {}};
}

PreferencesRead PreferencesRead::unreadable(std::filesystem::path file, std::string reason) {
    return {Status::unreadable, std::move(file), std::move(reason), {}};
}

std::string PreferencesRead::problem() const {
    switch (status_) {
        case Status::absent:
        case Status::read: return {};
        case Status::damaged: return "The settings file '" + file_.string() + "' is damaged: " + reason_;
        case Status::unreadable: return "Cannot read the settings file '" + file_.string() + "': " + reason_;
    }
    return {};
}

bool PreferencesRead::contains(std::string_view key) const {
    return values_ && find(values_->object, key) != nullptr;
}

std::optional<std::string> PreferencesRead::string(std::string_view key) const {
    const json::Json* value = values_ ? find(values_->object, key) : nullptr;
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<bool> PreferencesRead::boolean(std::string_view key) const {
    const json::Json* value = values_ ? find(values_->object, key) : nullptr;
    if (value == nullptr || !value->is_boolean()) {
        return std::nullopt;
    }
    return value->get<bool>();
}

std::optional<std::int64_t> PreferencesRead::integer(std::string_view key) const {
    const json::Json* value = values_ ? find(values_->object, key) : nullptr;
    if (value == nullptr || !value->is_number_integer()) {
        return std::nullopt;
    }
    try {
        return json::asInt64(*value, std::string(key));
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

Preferences::Preferences(std::string domain) : Preferences(std::move(domain), defaultFolder()) {}

Preferences::Preferences(std::string domain, std::filesystem::path folder)
    : domain_(std::move(domain)), fileURL_(std::move(folder) / (domain_ + ".json")) {}

std::filesystem::path Preferences::defaultFolder() {
    // Relative values are ignored, as the XDG base directory rules ask.
    if (auto config = env::nonEmptyValue("XDG_CONFIG_HOME"); config && config->front() == '/') {
        return std::filesystem::path(*config) / "velto";
    }
    return std::filesystem::path(env::homeDirectory()) / ".config" / "velto";
}

PreferencesRead Preferences::read() const { return readFile(fileURL_); }

std::uint64_t Preferences::parseCount() { return parses.load(); }

bool Preferences::contains(std::string_view key) const { return read().contains(key); }

std::optional<std::string> Preferences::string(std::string_view key) const { return read().string(key); }

std::optional<bool> Preferences::boolean(std::string_view key) const { return read().boolean(key); }

std::optional<std::int64_t> Preferences::integer(std::string_view key) const { return read().integer(key); }

void Preferences::set(std::string_view key, std::string_view value) {
    store(fileURL_, key, json::Json(std::string(value)));
}

void Preferences::set(std::string_view key, bool value) { store(fileURL_, key, json::Json(value)); }

void Preferences::set(std::string_view key, std::int64_t value) { store(fileURL_, key, json::Json(value)); }

std::filesystem::path Preferences::setAside() const {
    readCache().forget(fileURL_);
    const std::string stem = domain_ + ".damaged-" + formatIso8601ForFileName(currentInstant());
    const std::filesystem::path folder = fileURL_.parent_path();
    constexpr int attempts = 1000;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        // Not "-" + number: for that form GCC 12 warns at -O3 of a copy larger than any object
        // (-Wstringop-overflow), which a number's digits never are.
        const std::string suffix = attempt == 1 ? std::string() : std::to_string(attempt).insert(0, 1, '-');
        std::filesystem::path aside = folder / (stem + suffix + ".json");
        if (renameIfAbsent(fileURL_, aside)) return aside;
    }
    throw PlatformError::fromErrno("Cannot rename", fileURL_.string(), EEXIST);
}

Preferences::SavedWorkspace Preferences::savedAppWorkspace(const std::filesystem::path& folder) {
    SavedWorkspace saved;
    for (std::string_view domain : {appDomain, appExecutableDomain}) {
        const PreferencesRead file = Preferences(std::string(domain), folder).read();
        if (!file.isUsable()) {
            saved.problems.push_back(file.problem());
            saved.unreadable = saved.unreadable || file.status() == PreferencesRead::Status::unreadable;
            continue;
        }
        const auto value = file.string(workspacePathKey);
        if (!value) {
            continue;
        }
        if (auto path = Workspace::savedPath(*value)) {
            saved.path = std::move(path);
            return saved;
        }
    }
    return saved;
}

}  // namespace velto
