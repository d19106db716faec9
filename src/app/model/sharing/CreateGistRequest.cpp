/*
 * Turns a gist request into the JSON body that creates it.
 */
#include "app/model/sharing/CreateGistRequest.hpp"

#include "veltokit/foundation/Json.hpp"

namespace velto::app {

std::string CreateGistRequest::encoded() const {
    json::Json body = json::Json::object();
    if (description) body["description"] = *description;
    body["public"] = isPublic;
    json::Json members = json::Json::object();
    // Each file name becomes a member holding only its content, in the map's sorted name order.
    for (const auto& [name, file] : files) members[name] = json::Json{{"content", file.content}};
    body["files"] = std::move(members);
    return json::write(body);
}

}  // namespace velto::app
