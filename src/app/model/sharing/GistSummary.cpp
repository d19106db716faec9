#include "app/model/sharing/GistSummary.hpp"

#include <algorithm>
#include <unordered_set>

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

const json::Shape& listShape() {
    using json::Shape;
    static const Shape fileInfo = Shape::object({
        Shape::optional("filename", Shape::string()),
        Shape::optional("type", Shape::string()),
        Shape::optional("language", Shape::string()),
        Shape::optional("raw_url", Shape::string()),
        Shape::optional("size", Shape::integer()),
    });
    static const Shape shape = Shape::array(Shape::object({
        Shape::required("id", Shape::string()),
        Shape::optional("html_url", Shape::string()),
        Shape::optional("description", Shape::string()),
        Shape::required("public", Shape::boolean()),
        Shape::optional("created_at", Shape::string()),
        Shape::optional("files", Shape::map(fileInfo)),
    }));
    return shape;
}

// For each of the first `count` elements of the list, the keys of its "files" object in
// document order (empty when there is no such object), read from the parser's events: a
// later "files" replaces an earlier one, a key repeated keeps its first place. `body` has
// already been read as a valid JSON array.
class FileOrders : public json::Events {
public:
    FileOrders(std::size_t count, const json::MemoryCharge& charge) : count_(count), growth_(charge) {
        orders_.reserve(count);
    }

    // Only the names of a "files" object's members, and the names beside it, are read.
    bool wants(bool key) override { return key && (depth_ == 2 ? inElement_ : depth_ == 3 && inFiles_); }
    bool null() override { return value(false); }
    bool boolean(bool) override { return value(false); }
    bool integer(std::int64_t) override { return value(false); }
    bool number(double) override { return value(false); }
    bool string(std::string&) override { return value(false); }
    bool startObject() override { return value(true) && open(); }
    bool startArray() override { return value(false) && open(); }
    bool endObject() override { return close(); }
    bool endArray() override { return close(); }
    bool key(std::string& name) override {
        if (depth_ == 2 && inElement_) {
            filesNext_ = name == "files";
        } else if (depth_ == 3 && inFiles_ && seen_.insert(name).second) {
            // The name is kept twice: in the list and among those seen.
            grow(2 * (name.size() + 64));
            orders_.back().push_back(std::move(name));
        }
        return true;
    }

    std::vector<std::vector<std::string>> take() {
        orders_.resize(count_);
        return std::move(orders_);
    }

private:
    void grow(std::size_t bytes) { growth_.grow(bytes); }

    // A value starts at the current depth; false ends the reading once past the last element.
    bool value(bool isObject) {
        if (depth_ == 1) {
            if (orders_.size() == count_) return false;
            orders_.emplace_back();
            inElement_ = isObject;
        } else if (depth_ == 2 && filesNext_) {
            filesNext_ = false;
            orders_.back().clear();
            seen_.clear();
            inFiles_ = isObject;
        }
        return true;
    }
    bool open() {
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        if (depth_ == 2) inFiles_ = false;
        if (depth_ == 1) inElement_ = false;
        return true;
    }

    std::size_t count_;
    json::ChargedGrowth growth_;
    std::size_t depth_ = 0;
    bool inElement_ = false;
    bool filesNext_ = false;
    bool inFiles_ = false;
    std::unordered_set<std::string> seen_;
    std::vector<std::vector<std::string>> orders_;
};

std::vector<std::vector<std::string>> fileOrdersOf(std::string_view body, std::size_t count,
                                                   const json::MemoryCharge& charge) {
    FileOrders orders(count, charge);
    json::read(body, orders);
    return orders.take();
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

std::vector<GistSummary> decodeGistList(std::string_view body, const json::MemoryCharge& charge) {
    const Json list = json::parse(body, listShape(), charge);
    if (!list.is_array()) throw DecodeError::typeMismatch({}, "an array");
    const std::vector<std::vector<std::string>> fileOrders = fileOrdersOf(body, list.size(), charge);
    std::vector<GistSummary> summaries;
    summaries.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        summaries.push_back(summaryFrom(list[i], json::pathAppending(std::string{}, i), fileOrders[i]));
    }
    return summaries;
}

}  // namespace velto::app
