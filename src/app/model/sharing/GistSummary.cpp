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
class FileOrders {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit FileOrders(std::size_t count) : count_(count) { orders_.reserve(count); }

    bool null() { return value(false); }
    bool boolean(bool) { return value(false); }
    bool number_integer(number_integer_t) { return value(false); }
    bool number_unsigned(number_unsigned_t) { return value(false); }
    bool number_float(number_float_t, const string_t&) { return value(false); }
    bool string(string_t&) { return value(false); }
    bool binary(binary_t&) { return value(false); }
    bool start_object(std::size_t) { return value(true) && open(); }
    bool start_array(std::size_t) { return value(false) && open(); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t& name) {
        if (depth_ == 2 && inElement_) {
            filesNext_ = name == "files";
        } else if (depth_ == 3 && inFiles_ && seen_.insert(name).second) {
            orders_.back().push_back(std::move(name));
        }
        return true;
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) {
        return false;
    }

    std::vector<std::vector<std::string>> take() {
        orders_.resize(count_);
        return std::move(orders_);
    }

private:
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
    std::size_t depth_ = 0;
    bool inElement_ = false;
    bool filesNext_ = false;
    bool inFiles_ = false;
    std::unordered_set<std::string> seen_;
    std::vector<std::vector<std::string>> orders_;
};

std::vector<std::vector<std::string>> fileOrdersOf(std::string_view body, std::size_t count) {
    FileOrders orders(count);
    Json::sax_parse(body.begin(), body.end(), &orders, nlohmann::detail::input_format_t::json, /*strict=*/false,
                    /*ignore_comments=*/false);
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
    const std::vector<std::vector<std::string>> fileOrders = fileOrdersOf(body, list.size());
    std::vector<GistSummary> summaries;
    summaries.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        summaries.push_back(summaryFrom(list[i], json::pathAppending(std::string{}, i), fileOrders[i]));
    }
    return summaries;
}

}  // namespace velto::app
