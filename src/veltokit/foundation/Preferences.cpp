#include "veltokit/foundation/Preferences.hpp"

#include <cerrno>
#include <utility>

#include "veltokit/Workspace.hpp"
#include "veltokit/foundation/Environment.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto {

namespace {

// The object in `bytes`, or absent when they hold anything else (bad JSON, an array...).
std::optional<json::Json> objectIn(std::string_view bytes) {
    try {
        json::Json value = json::parse(bytes);
        if (value.is_object()) {
            return value;
        }
    } catch (const json::DecodeError&) {
    }
    return std::nullopt;
}

// The stored object, or absent when the file is missing, unreadable or not an object.
std::optional<json::Json> readObject(const std::filesystem::path& fileURL) {
    try {
        return objectIn(files::readFileBytes(fileURL));
    } catch (const PlatformError&) {
        return std::nullopt;
    }
}

const json::Json* find(const json::Json& object, std::string_view key) {
    const auto found = object.find(std::string(key));
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

// Stores one value and keeps the others (see Preferences::set).
void store(const std::filesystem::path& fileURL, std::string_view key, json::Json value) {
    json::Json object = json::Json::object();
    try {
        if (auto existing = objectIn(files::readFileBytes(fileURL))) {
            object = std::move(*existing);
        }
    } catch (const PlatformError& error) {
        // Only a missing file starts afresh; one we cannot read may hold values we would lose.
        if (error.code() != ENOENT) {
            throw;
        }
    }
    object[std::string(key)] = std::move(value);
    const std::string text = json::write(object, json::Style::pretty) + "\n";
    if (fileURL.has_parent_path()) {
        files::createDirectories(fileURL.parent_path());
    }
    files::writeAtomically(fileURL, text);
}

}  // namespace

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

bool Preferences::contains(std::string_view key) const {
    const auto object = readObject(fileURL_);
    return object && find(*object, key) != nullptr;
}

std::optional<std::string> Preferences::string(std::string_view key) const {
    const auto object = readObject(fileURL_);
    const json::Json* value = object ? find(*object, key) : nullptr;
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<bool> Preferences::boolean(std::string_view key) const {
    const auto object = readObject(fileURL_);
    const json::Json* value = object ? find(*object, key) : nullptr;
    if (value == nullptr || !value->is_boolean()) {
        return std::nullopt;
    }
    return value->get<bool>();
}

std::optional<std::int64_t> Preferences::integer(std::string_view key) const {
    const auto object = readObject(fileURL_);
    const json::Json* value = object ? find(*object, key) : nullptr;
    if (value == nullptr || !value->is_number_integer()) {
        return std::nullopt;
    }
    try {
        return json::asInt64(*value, std::string(key));
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

void Preferences::set(std::string_view key, std::string_view value) {
    store(fileURL_, key, json::Json(std::string(value)));
}

void Preferences::set(std::string_view key, bool value) { store(fileURL_, key, json::Json(value)); }

void Preferences::set(std::string_view key, std::int64_t value) { store(fileURL_, key, json::Json(value)); }

std::optional<std::string> Preferences::savedAppWorkspacePath(const std::filesystem::path& folder) {
    for (std::string_view domain : {appDomain, appExecutableDomain}) {
        const auto value = Preferences(std::string(domain), folder).string(workspacePathKey);
        if (!value) {
            continue;
        }
        if (auto path = Workspace::savedPath(*value)) {
            return path;
        }
    }
    return std::nullopt;
}

}  // namespace velto
