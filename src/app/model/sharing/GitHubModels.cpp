/*
 * Turns GitHub's JSON replies into user and gist records, builds the create-gist body, and makes
 * the sharing errors and the rate-limit reset text. Each decoder parses the body into the reader's
 * Json and pulls fields through ObjectReader, whose path names where a failure sits. A gist list
 * is parsed a second time with nlohmann's ordered_json only to recover each gist's file order,
 * which the reader's sorted objects lose; the two parses are matched by index.
 */
#include "app/model/sharing/GitHubModels.hpp"

#include <algorithm>
#include <ctime>

#include "veltokit/foundation/Json.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app {

namespace {

using json::DecodeError;
using json::Json;
using json::ObjectReader;

// Login and id are required and throw DecodeError when missing; avatar and name may be absent or
// null. `path` prefixes the key in any error and is empty for a reply's root.
GitHubUser userFrom(const Json& value, const std::string& path) {
    const ObjectReader reader(value, path);
    return GitHubUser{reader.string("login"), reader.int64("id"), reader.optionalString("avatar_url"),
                      reader.optionalString("name")};
}

// Every field is optional, so an empty object yields a record of nothing; only a value of the
// wrong type fails.
GistFileInfo fileInfoFrom(const Json& value, const std::string& path) {
    const ObjectReader reader(value, path);
    return GistFileInfo{reader.optionalString("filename"), reader.optionalString("type"),
                        reader.optionalString("language"), reader.optionalString("raw_url"),
                        reader.optionalInt64("size")};
}

// `fileOrder` holds the keys of the gist's "files" in the order of the reply: the
// reader's objects keep their keys sorted, and the first file names the gist.
GistSummary summaryFrom(const Json& value, const std::string& path, const std::vector<std::string>& fileOrder) {
    const ObjectReader reader(value, path);
    GistSummary summary;
    summary.id = reader.string("id");
    summary.htmlUrl = reader.optionalString("html_url");
    summary.description = reader.optionalString("description");
    summary.isPublic = reader.boolean("public");
    summary.createdAt = reader.optionalDate("created_at");
    // A gist without "files" leaves `files` unset, which filename() reads as "Untitled" and
    // isVeltoGist() as false; an empty object gives an empty list instead.
    if (reader.has("files")) {
        const Json& files = reader.object("files");
        const std::string filesPath = reader.pathOf("files");
        GistFiles entries;
        entries.reserve(files.size());
        // Walks the reply's order, not the reader's, and looks each name up in the object;
        // files.at expects every name in `fileOrder` to be a key of `files`, which holds when both
        // come from one body.
        for (const std::string& name : fileOrder) {
            entries.emplace_back(name, fileInfoFrom(files.at(name), json::pathAppending(filesPath, name)));
        }
        summary.files = std::move(entries);
    }
    return summary;
}

// For each element of the list, the keys of its "files" object in document order (empty
// when there is no such object). `body` has already been read as valid JSON.
std::vector<std::vector<std::string>> fileOrdersOf(std::string_view body) {
    const auto list = nlohmann::ordered_json::parse(body.begin(), body.end());
    std::vector<std::vector<std::string>> orders;
    orders.reserve(list.size());
    for (const auto& element : list) {
        std::vector<std::string>& keys = orders.emplace_back();
        // A non-object element, or a missing or non-object "files", still gets an empty entry, so
        // `orders[i]` stays aligned with the i-th gist.
        if (!element.is_object()) continue;
        const auto files = element.find("files");
        if (files == element.end() || !files->is_object()) continue;
        for (const auto& member : files->items()) keys.push_back(member.key());
    }
    return orders;
}

// Compares the lowercased name, so "Notes.VELTO.md" counts, and so does a bare ".velto.md".
bool isPromptfileName(std::string_view name) { return text::lowercased(name).ends_with(".velto.md"); }

}  // namespace

std::string GistSummary::filename() const {
    if (!files || files->empty()) return "Untitled";
    const auto& [key, info] = files->front();
    // A present but empty "filename" is returned as it is; only an absent one falls back to the
    // key.
    return info.filename.value_or(key);
}

bool GistSummary::isVeltoGist() const {
    if (!files) return false;
    return std::any_of(files->begin(), files->end(), [](const auto& entry) {
        const auto& [key, info] = entry;
        return isPromptfileName(key) || (info.filename && isPromptfileName(*info.filename));
    });
}

std::string CreateGistRequest::encoded() const {
    Json body = Json::object();
    if (description) body["description"] = *description;
    body["public"] = isPublic;
    Json members = Json::object();
    // The map hands over names in sorted order, and each becomes a member holding only its
    // content.
    for (const auto& [name, file] : files) members[name] = Json{{"content", file.content}};
    body["files"] = std::move(members);
    return json::write(body);
}

GitHubUser decodeGitHubUser(std::string_view body) { return userFrom(json::parse(body), {}); }

std::vector<GistSummary> decodeGistList(std::string_view body) {
    const Json list = json::parse(body);
    if (!list.is_array()) throw DecodeError::typeMismatch({}, "an array");
    // Read again only for file order; the array check above runs first, so a non-array body fails
    // before this parse.
    const std::vector<std::vector<std::string>> fileOrders = fileOrdersOf(body);
    std::vector<GistSummary> summaries;
    summaries.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        summaries.push_back(summaryFrom(list[i], json::pathAppending(std::string{}, i), fileOrders[i]));
    }
    return summaries;
}

GistResponse decodeGistResponse(std::string_view body) {
    const Json value = json::parse(body);
    const ObjectReader reader(value);
    // Unlike in the list, "created_at" stays the raw string here, so its format is never checked;
    // id, html_url and public are required.
    return GistResponse{reader.string("id"), reader.string("html_url"), reader.optionalString("description"),
                        reader.boolean("public"), reader.string("created_at")};
}

// The status is kept as decimal text among the error's values; statusCode() parses it back, e.g.
// 502 gives "502", which reads back as 502.
GitHubError GitHubError::httpError(int statusCode) {
    return {Kind::httpError, {std::to_string(statusCode)},
            "GitHub API error (HTTP " + std::to_string(statusCode) + ")."};
}

GitHubError GitHubError::unauthorized() {
    return {Kind::unauthorized, {}, "GitHub token is invalid or expired. Please update it in Settings."};
}

GitHubError GitHubError::forbidden() {
    return {Kind::forbidden, {}, "GitHub token lacks required permissions. Ensure it has 'gist' scope."};
}

GitHubError GitHubError::invalidResponse() { return {Kind::invalidResponse, {}, "Invalid response from GitHub API."}; }

GitHubError GitHubError::validationFailed() {
    return {Kind::validationFailed, {}, "GitHub rejected the gist. Please check the content."};
}

GitHubError GitHubError::noToken() {
    return {Kind::noToken, {}, "No GitHub token configured. Add one in Settings \u2192 Sharing."};
}

GitHubError GitHubError::notFound() { return {Kind::notFound, {}, "Gist not found. It may have been deleted."}; }

GitHubError GitHubError::rateLimited(const std::optional<std::string>& resetTime) {
    if (!resetTime) return {Kind::rateLimited, {}, "GitHub rate limit reached. Try again in a minute."};
    return {Kind::rateLimited, {*resetTime}, "GitHub rate limit reached. Try again after " + *resetTime + "."};
}

std::optional<std::string> rateLimitResetText(std::int64_t resetSeconds, std::int64_t nowSeconds) {
    if (resetSeconds <= nowSeconds) return std::nullopt;
    // TZ may have changed since the process started.
    ::tzset();
    const auto local = [](std::int64_t seconds) -> std::optional<std::tm> {
        const auto time = static_cast<std::time_t>(seconds);
        std::tm parts{};
        if (!::localtime_r(&time, &parts)) return std::nullopt;
        return parts;
    };
    const auto reset = local(resetSeconds);
    const auto now = local(nowSeconds);
    if (!reset || !now) return std::nullopt;
    // Same local calendar day means the same year and day of year; e.g. now 09:00 and a reset at
    // 14:05 that day gives "14:05", while a reset after midnight also gets its date.
    const bool today = reset->tm_year == now->tm_year && reset->tm_yday == now->tm_yday;
    char text[64];
    // strftime returns 0 when the text would not fit in 64 bytes, read here as no reset text.
    if (std::strftime(text, sizeof text, today ? "%H:%M" : "%Y-%m-%d %H:%M", &*reset) == 0) return std::nullopt;
    return std::string(text);
}

std::optional<int> GitHubError::statusCode() const {
    if (kind() != Kind::httpError) return std::nullopt;
    // Only reached for httpError, whose first value is the status text that httpError() stored.
    return std::stoi(values().front());
}

}  // namespace velto::app
