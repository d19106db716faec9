#include "app/model/sharing/GitHubService.hpp"

#include <algorithm>
#include <ctime>
#include <stdexcept>
#include <utility>

#include "app/model/Background.hpp"
#include "app/model/RequestServer.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app {

namespace {

Url parsedRoot(std::string_view root) {
    std::optional<Url> url = Url::parse(root);
    if (!url || !url->isHttp()) throw std::invalid_argument("The GitHub service root must be an http or https address");
    return *std::move(url);
}

bool isLoopback(const Url& root) {
    const std::string& authority = *root.authority();
    for (const std::string host : {"127.0.0.1", "localhost", "[::1]"}) {
        if (authority == host || authority.starts_with(host + ":")) return true;
    }
    return false;
}

// A spent rate limit, with the local time X-RateLimit-Reset names when it is a number of
// seconds still to come.
GitHubError rateLimitError(const HttpReply& reply) {
    std::optional<std::string> resetTime;
    const std::string reset = reply.header("X-RateLimit-Reset").value_or("");
    if (!reset.empty() && reset.size() <= 18 && std::ranges::all_of(reset, [](char c) { return c >= '0' && c <= '9'; })) {
        resetTime = rateLimitResetText(std::stoll(reset), static_cast<std::int64_t>(std::time(nullptr)));
    }
    return GitHubError::rateLimited(resetTime);
}

// The token as sent; a blank one is no token at all.
std::string bearerToken(std::string_view token) {
    std::string trimmed = text::trim(token);
    if (trimmed.empty()) throw GitHubError::noToken();
    return trimmed;
}

// A reply's text can end up in a decoding error (an excerpt of a body that is not JSON, a
// file name in a path), cut short; a reply that echoes the request must not carry the token,
// nor a piece of it left at the cut, into it.
json::DecodeError withoutToken(const json::DecodeError& error, std::string_view token) {
    return error.withoutSecret(token);
}

// What a decoder builds of a reply counts against the client's budget, like the reply itself,
// and is held to a few times the reply's size (the client grants a lone reply whatever it asks).
json::MemoryCharge chargeTo(const HttpReply& reply) {
    return [&reply, budget = json::budgetCharge(json::defaultBudget(reply.body.size()))](std::size_t bytes) {
        budget(bytes);
        reply.hold(bytes);
    };
}

// What `decode` reads of the reply, or its error without the token. A reply that stops inside
// the token would be quoted where the reader stopped, which a cut may leave without a mark:
// the message then comes from the reply read again with the token taken out.
template <class Decode>
auto decodedWithoutToken(std::string_view token, const HttpReply& reply, Decode decode) {
    try {
        return decode(reply.body, chargeTo(reply));
    } catch (const json::DecodeError& error) {
        const std::string redacted = text::redactingSecretAtEnds(reply.body, token);
        if (redacted != reply.body) {
            try {
                decode(redacted, json::budgetCharge(json::defaultBudget(redacted.size())));
            } catch (const json::DecodeError& again) {
                throw withoutToken(again, token);
            }
        }
        throw withoutToken(error, token);
    }
}

}  // namespace

GitHubService::GitHubService(std::shared_ptr<SecretStore> keyring)
    : keyring_(std::move(keyring)), baseURL_(parsedRoot(apiRoot)), client_(defaultHttpClient()) {}

std::optional<std::string> GitHubService::server() const { return serverOf(baseURL_); }

GitHubService::GitHubService(std::shared_ptr<SecretStore> keyring, std::string_view loopbackRoot,
                             std::shared_ptr<HttpClient> client)
    : keyring_(std::move(keyring)), baseURL_(parsedRoot(loopbackRoot)), client_(std::move(client)) {
    if (!isLoopback(baseURL_)) throw std::invalid_argument("A GitHub service root other than GitHub's must be on the loopback address");
    if (!client_) throw std::invalid_argument("The GitHub service needs an HTTP client");
}

void GitHubService::saveToken(std::string_view token) {
    const std::lock_guard lock(keyringMutex_);
    if (text::isBlank(token)) {
        keyring_->remove(keyringService, keyringAccount::gitHubToken);
    } else {
        keyring_->save(token, keyringService, keyringAccount::gitHubToken);
    }
}

void GitHubService::deleteToken() {
    const std::lock_guard lock(keyringMutex_);
    keyring_->remove(keyringService, keyringAccount::gitHubToken);
}

GitHubUser GitHubService::validateToken(std::string_view token) const {
    const std::string bearer = bearerToken(token);
    const HttpReply reply =
        exchange(Operation::validate, HttpMethod::get, baseURL_.appendingPath("user"), bearer, std::nullopt);
    return decodedWithoutToken(bearer, reply, [](std::string_view body, const json::MemoryCharge& charge) {
        return decodeGitHubUser(body, charge);
    });
}

std::vector<GistSummary> GitHubService::fetchGists(std::string_view token) const {
    const std::string bearer = bearerToken(token);
    const Url url = baseURL_.appendingPath("gists").appendingQueryItem("per_page", "100");
    const HttpReply reply = exchange(Operation::fetch, HttpMethod::get, url, bearer, std::nullopt);
    return decodedWithoutToken(bearer, reply, [](std::string_view body, const json::MemoryCharge& charge) {
        return decodeGistList(body, charge);
    });
}

void GitHubService::deleteGist(std::string_view id, std::string_view token) const {
    const std::string bearer = bearerToken(token);
    // The id comes from a reply: as one escaped segment it cannot name another resource.
    const Url url = baseURL_.appendingPath("gists").appendingPathSegment(id);
    exchange(Operation::remove, HttpMethod::delete_, url, bearer, std::nullopt);
}

GistResponse GitHubService::createGist(std::string_view filename, std::string_view content,
                                       const std::optional<std::string>& description, bool isPublic,
                                       std::string_view token) const {
    CreateGistRequest request{description, isPublic, {}};
    request.files.emplace(std::string(filename), GistFile{std::string(content)});
    return create(request, token);
}

GistResponse GitHubService::createMultiFileGist(const std::map<std::string, std::string>& files,
                                                const std::optional<std::string>& description, bool isPublic,
                                                std::string_view token) const {
    CreateGistRequest request{description, isPublic, {}};
    for (const auto& [name, content] : files) request.files.emplace(name, GistFile{content});
    return create(request, token);
}

GistResponse GitHubService::create(const CreateGistRequest& request, std::string_view token) const {
    const std::string bearer = bearerToken(token);
    // Encoded before anything is sent: an encoding error reaches the caller as it is.
    std::string body = request.encoded();
    const HttpReply reply =
        exchange(Operation::create, HttpMethod::post, baseURL_.appendingPath("gists"), bearer, std::move(body));
    return decodedWithoutToken(bearer, reply, [](std::string_view body, const json::MemoryCharge& charge) {
        return decodeGistResponse(body, charge);
    });
}

HttpReply GitHubService::exchange(Operation operation, HttpMethod method, const Url& url, std::string_view token,
                                    std::optional<std::string> body) const {
    HttpRequest request;
    request.method = method;
    request.url = url.text();
    request.idleTimeout = requestTimeout;
    // Quitting ends a request still under way.
    request.cancellation = quitCancellation();
    request.headers.push_back({"Authorization", "Bearer " + std::string(token)});
    request.headers.push_back({"Accept", "application/vnd.github+json"});
    if (body) request.headers.push_back({"Content-Type", "application/json"});
    request.headers.push_back({"X-GitHub-Api-Version", "2022-11-28"});
    if (body) request.body = std::move(*body);

    // The client follows no redirect: a 3xx is one more status that is not success.
    HttpReply reply = client_->send(request);
    if (!reply.isHttp) throw GitHubError::invalidResponse();

    int success = 200;
    switch (operation) {
        case Operation::validate:
        case Operation::fetch: success = 200; break;
        case Operation::remove: success = 204; break;
        case Operation::create: success = 201; break;
    }
    if (reply.status == success) return reply;
    // Error bodies are not read.
    switch (reply.status) {
        case 401: throw GitHubError::unauthorized();
        case 403:
            // GitHub answers a spent quota with 403 too; only the header tells it apart.
            if (reply.header("X-RateLimit-Remaining") == "0") throw rateLimitError(reply);
            throw GitHubError::forbidden();
        case 429: throw rateLimitError(reply);
        case 404:
            if (operation == Operation::remove) throw GitHubError::notFound();
            break;
        case 422:
            if (operation == Operation::create) throw GitHubError::validationFailed();
            break;
        default: break;
    }
    throw GitHubError::httpError(reply.status);
}

}  // namespace velto::app
