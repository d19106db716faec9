#include "app/model/sharing/GistSummary.hpp"

#include <algorithm>

#include "veltokit/foundation/Json.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app {

namespace {

using json::DecodeError;
using json::Json;
using json::ObjectReader;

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
    if (reader.has("files")) {
        const Json& files = reader.object("files");
        const std::string filesPath = reader.pathOf("files");
        GistFiles entries;
        entries.reserve(files.size());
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
        if (!element.is_object()) continue;
        const auto files = element.find("files");
        if (files == element.end() || !files->is_object()) continue;
        for (const auto& member : files->items()) keys.push_back(member.key());
    }
    return orders;
}

bool isPromptfileName(std::string_view name) { return text::lowercased(name).ends_with(".velto.md"); }

}  // namespace

std::string GistSummary::filename() const {
    if (!files || files->empty()) return "Untitled";
    const auto& [key, info] = files->front();
    return info.filename.value_or(key);
}

bool GistSummary::isVeltoGist() const {
    if (!files) return false;
    return std::any_of(files->begin(), files->end(), [](const auto& entry) {
        const auto& [key, info] = entry;
        return isPromptfileName(key) || (info.filename && isPromptfileName(*info.filename));
    });
}

std::vector<GistSummary> decodeGistList(std::string_view body) {
    const Json list = json::parse(body);
    if (!list.is_array()) throw DecodeError::typeMismatch({}, "an array");
    const std::vector<std::vector<std::string>> fileOrders = fileOrdersOf(body);
    std::vector<GistSummary> summaries;
    summaries.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        summaries.push_back(summaryFrom(list[i], json::pathAppending(std::string{}, i), fileOrders[i]));
    }
    return summaries;
}

}  // namespace velto::app
