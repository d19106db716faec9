/*
 * Decodes GitHub's user reply by checking the body against a fixed shape, then reading the four
 * fields from the checked value into a GitHubUser.
 */
#include "app/model/sharing/GitHubUser.hpp"

namespace velto::app {

GitHubUser decodeGitHubUser(std::string_view body, const json::MemoryCharge& charge) {
    using json::Shape;
    // Built once, on the first call, and shared by every later call; only "login" and "id" must be
    // present.
    static const Shape shape = Shape::object({
        Shape::required("login", Shape::string()),
        Shape::required("id", Shape::integer()),
        Shape::optional("avatar_url", Shape::string()),
        Shape::optional("name", Shape::string()),
    });
    const json::Json value = json::parse(body, shape, charge);
    const json::ObjectReader reader(value);
    return GitHubUser{reader.string("login"), reader.int64("id"), reader.optionalString("avatar_url"),
                      reader.optionalString("name")};
}

}  // namespace velto::app
