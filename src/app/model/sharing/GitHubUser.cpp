#include "app/model/sharing/GitHubUser.hpp"

#include "veltokit/foundation/Json.hpp"

namespace velto::app {

GitHubUser decodeGitHubUser(std::string_view body) {
    const json::Json value = json::parse(body);
    const json::ObjectReader reader(value);
    return GitHubUser{reader.string("login"), reader.int64("id"), reader.optionalString("avatar_url"),
                      reader.optionalString("name")};
}

}  // namespace velto::app
