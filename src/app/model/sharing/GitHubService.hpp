#pragma once

// The one client of GitHub's REST service and the owner of the token's keyring item.
// Every call blocks and is safe on a worker thread; the application makes one instance
// and keeps it for the life of the process. The service keeps no token: each network
// operation takes it from the caller, trims it, and sends it only in the Authorization
// header. Nothing is logged, no redirect is followed, and no error text holds the token.
// Quitting ends a request still under way (quitCancellation).

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/SecretStore.hpp"
#include "app/model/sharing/CreateGistRequest.hpp"
#include "app/model/sharing/GistResponse.hpp"
#include "app/model/sharing/GistSummary.hpp"
#include "app/model/sharing/GitHubError.hpp"
#include "app/model/sharing/GitHubUser.hpp"
#include "veltokit/foundation/HttpClient.hpp"
#include "veltokit/foundation/Url.hpp"

namespace velto::app {

class GitHubService {
public:
    // GitHub's REST service; not configurable.
    static constexpr std::string_view apiRoot = "https://api.github.com/";
    static constexpr std::chrono::seconds requestTimeout{60};

    // Sends through the process-wide HTTP client.
    explicit GitHubService(std::shared_ptr<SecretStore> keyring);

    // For tests: a root on the loopback address ("http://127.0.0.1:<port>") and the client
    // to send through. Throws std::invalid_argument for any other root, so the token can
    // only ever travel to GitHub or to this machine.
    GitHubService(std::shared_ptr<SecretStore> keyring, std::string_view loopbackRoot,
                  std::shared_ptr<HttpClient> client);

    GitHubService(const GitHubService&) = delete;
    GitHubService& operator=(const GitHubService&) = delete;

    // The server its requests go to (serverOf its root): the line they wait in.
    std::optional<std::string> server() const;

    // Stores `token` as given, untrimmed; a token that is blank after trimming deletes
    // the item instead. Throws KeychainError.
    void saveToken(std::string_view token);
    // Deletes the item; an absent item counts as deleted. Throws KeychainError.
    void deleteToken();

    // The network operations. A token blank after trimming throws GitHubError::noToken
    // without a request. They throw GitHubError for the statuses they do not accept,
    // TransportFailure when no reply came, and json::DecodeError for a success body that
    // is not the expected record.

    // GET user; 200.
    GitHubUser validateToken(std::string_view token) const;
    // GET gists?per_page=100; 200. One page: the first 100 gists, in the reply's order.
    std::vector<GistSummary> fetchGists(std::string_view token) const;
    // DELETE gists/<id>, the id as one path segment; 204, 404 is notFound.
    void deleteGist(std::string_view id, std::string_view token) const;
    // POST gists with one file; 201, 422 is validationFailed. Throws json::EncodeError,
    // with nothing sent, for text that is not UTF-8.
    GistResponse createGist(std::string_view filename, std::string_view content,
                            const std::optional<std::string>& description, bool isPublic,
                            std::string_view token) const;
    // The same with several files, name to content.
    GistResponse createMultiFileGist(const std::map<std::string, std::string>& files,
                                     const std::optional<std::string>& description, bool isPublic,
                                     std::string_view token) const;

private:
    enum class Operation { validate, fetch, remove, create };

    // Sends one request and returns the reply of the operation's success status.
    HttpReply exchange(Operation operation, HttpMethod method, const Url& url, std::string_view token,
                         std::optional<std::string> body) const;
    GistResponse create(const CreateGistRequest& request, std::string_view token) const;

    std::shared_ptr<SecretStore> keyring_;
    Url baseURL_;
    std::shared_ptr<HttpClient> client_;
    // Token writes one at a time, as the keyring sees them.
    std::mutex keyringMutex_;
};

}  // namespace velto::app
