#include "app/model/sharing/GistResponse.hpp"

#include "veltokit/foundation/Json.hpp"

namespace velto::app {

GistResponse decodeGistResponse(std::string_view body) {
    const json::Json value = json::parse(body);
    const json::ObjectReader reader(value);
    return GistResponse{reader.string("id"), reader.string("html_url"), reader.optionalString("description"),
                        reader.boolean("public"), reader.string("created_at")};
}

}  // namespace velto::app
