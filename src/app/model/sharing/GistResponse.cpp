/*
 * Turns the body of a gist creation reply into a GistResponse: the body is checked against a fixed
 * shape while parsing, then each key is read by name.
 */
#include "app/model/sharing/GistResponse.hpp"

namespace velto::app {

GistResponse decodeGistResponse(std::string_view body, const json::MemoryCharge& charge) {
    using json::Shape;
    // Built once on first use and shared by every call; only "description" may be missing.
    static const Shape shape = Shape::object({
        Shape::required("id", Shape::string()),
        Shape::required("html_url", Shape::string()),
        Shape::optional("description", Shape::string()),
        Shape::required("public", Shape::boolean()),
        Shape::required("created_at", Shape::string()),
    });
    const json::Json value = json::parse(body, shape, charge);
    const json::ObjectReader reader(value);
    return GistResponse{reader.string("id"), reader.string("html_url"), reader.optionalString("description"),
                        reader.boolean("public"), reader.string("created_at")};
}

}  // namespace velto::app
