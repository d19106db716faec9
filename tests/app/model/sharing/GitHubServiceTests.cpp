/*
 * Tests GitHubService against loopback servers and a fake HTTP client. It covers the method, path,
 * headers and body of each API call, which status each call accepts and how other statuses map to
 * GitHubError, decoding limits, escaping of gist ids in paths, checks on the root URL, keyring
 * writes, and keeping the token out of errors, output and files. The operations() table runs each
 * call with a given token and pairs it with its success status and body, so tests can loop over
 * every call the same way. The fixture's LoopbackServer answers with replies queued by enqueue, in
 * order, and records every request.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/model/sharing/GitHubService.hpp"
#include "support/CapturedOutput.hpp"
#include "support/FakeHttpClient.hpp"
#include "support/FakeSecretStore.hpp"
#include "support/LoopbackServer.hpp"
#include "support/PeakMemory.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "veltokit/foundation/CurlHttpClient.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto::app {
namespace {

using testing::FakeSecretStore;
using velto::testing::FakeHttpClient;
using velto::testing::LoopbackServer;
using velto::testing::RawLoopbackServer;
using velto::testing::ScriptedReply;

// A minimal user record holding only the two required members.
constexpr const char* userBody = R"({"login":"octo","id":1})";
constexpr const char* gistBody =
    R"({"id":"aa5a","html_url":"https://gist.github.com/aa5a","public":false,"created_at":"2024-03-05T10:20:30Z"})";

// The text of whatever `operation` throws, or "" when it succeeds.
std::string errorOf(const std::function<void()>& operation) {
    // Only std::exception subclasses are turned into text; anything else still escapes and fails
    // the test.
    try {
        operation();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

class GitHubServiceTest : public ::testing::Test {
protected:
    // Builds a service with a fresh curl client against another root, for tests that run their own
    // server.
    GitHubService serviceAt(const std::string& root) {
        return GitHubService(keyring, root, std::make_shared<CurlHttpClient>());
    }

    std::shared_ptr<FakeSecretStore> keyring = std::make_shared<FakeSecretStore>();
    LoopbackServer server;
    // Declared after server so that baseUrl() is available when the service is constructed.
    GitHubService service{keyring, server.baseUrl(), std::make_shared<CurlHttpClient>()};
};

// Each operation as the service runs it, with its success reply.
struct Operation {
    const char* name;
    // Calls one service method with the token as given, discarding its result.
    std::function<void(const GitHubService&, std::string_view token)> run;
    int success;
    std::string successBody;
};

// Built once as a function-local static. Tests refer to entries by position: 0 is validateToken
// and 3 is createGist.
const std::vector<Operation>& operations() {
    static const std::vector<Operation> all = {
        {"validateToken", [](const GitHubService& s, std::string_view t) { s.validateToken(t); }, 200, userBody},
        {"fetchGists", [](const GitHubService& s, std::string_view t) { s.fetchGists(t); }, 200, "[]"},
        {"deleteGist", [](const GitHubService& s, std::string_view t) { s.deleteGist("aa5a", t); }, 204, ""},
        {"createGist",
         [](const GitHubService& s, std::string_view t) { s.createGist("a.velto.md", "x", std::nullopt, false, t); },
         201, gistBody},
        {"createMultiFileGist",
         [](const GitHubService& s, std::string_view t) { s.createMultiFileGist({{"a", "x"}}, "d", true, t); }, 201,
         gistBody},
    };
    return all;
}

TEST_F(GitHubServiceTest, EachOperationSendsItsMethodPathHeadersAndBody) {
    // One success reply per operation, queued in the same order as the five calls below.
    for (const Operation& operation : operations()) server.enqueue(ScriptedReply::json(operation.success, operation.successBody));
    const GitHubUser user = service.validateToken("tok");
    EXPECT_EQ(user.login, "octo");
    EXPECT_TRUE(service.fetchGists("tok").empty());
    service.deleteGist("aa5a", "tok");
    const GistResponse created = service.createGist("Daily.velto.md", "body/text", std::nullopt, false, "tok");
    EXPECT_EQ(created.htmlUrl, "https://gist.github.com/aa5a");
    service.createMultiFileGist({{"00-velto-tribe-t.md", "index"}, {"a.velto.md", "A"}}, "Tribe t", true, "tok");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    struct Expected {
        const char* method;
        const char* target;
        const char* body;
    };
    // The first POST has no description member because createGist was given nullopt, and the slash
    // in its content is escaped.
    const Expected expected[] = {
        {"GET", "/user", ""},
        {"GET", "/gists?per_page=100", ""},
        {"DELETE", "/gists/aa5a", ""},
        {"POST", "/gists", R"({"files":{"Daily.velto.md":{"content":"body\/text"}},"public":false})"},
        {"POST", "/gists",
         R"({"description":"Tribe t","files":{"00-velto-tribe-t.md":{"content":"index"},"a.velto.md":{"content":"A"}},"public":true})"},
    };
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto& request = requests[i];
        SCOPED_TRACE(expected[i].target);
        EXPECT_EQ(request.method, expected[i].method);
        EXPECT_EQ(request.target, expected[i].target);
        EXPECT_EQ(request.body, expected[i].body);
        EXPECT_EQ(request.header("Authorization"), "Bearer tok");
        EXPECT_EQ(request.header("Accept"), "application/vnd.github+json");
        EXPECT_EQ(request.header("X-GitHub-Api-Version"), "2022-11-28");
        // Each of these headers is sent exactly once, so the client's own defaults add no
        // duplicates.
        EXPECT_EQ(request.headerCount("Authorization"), 1u);
        EXPECT_EQ(request.headerCount("Accept"), 1u);
        // Content-Type is sent only with POST bodies.
        if (request.method == "POST") {
            EXPECT_EQ(request.header("Content-Type"), "application/json");
        } else {
            EXPECT_EQ(request.headerCount("Content-Type"), 0u);
        }
    }
}

TEST(GitHubServiceRequest, HeadersInOrderWithASixtySecondTimeOut) {
    auto client = std::make_shared<FakeHttpClient>();
    // The fake answers in order: the user reply for validateToken, then the gist reply for
    // createGist.
    client->reply(200, userBody).reply(201, gistBody);
    // The loopback root passes the constructor's check but is never contacted, because the fake
    // client answers every request.
    const GitHubService service(std::make_shared<FakeSecretStore>(), "http://127.0.0.1:9", client);
    service.validateToken("tok");
    service.createGist("a", "x", std::nullopt, true, "tok");

    const auto requests = client->requests();
    ASSERT_EQ(requests.size(), 2u);
    // Headers are compared as an ordered vector, so their order is part of the contract;
    // Content-Type sits between Accept and the version header.
    EXPECT_EQ(requests[0].headers, (std::vector<HttpHeader>{{"Authorization", "Bearer tok"},
                                                            {"Accept", "application/vnd.github+json"},
                                                            {"X-GitHub-Api-Version", "2022-11-28"}}));
    EXPECT_EQ(requests[1].headers, (std::vector<HttpHeader>{{"Authorization", "Bearer tok"},
                                                            {"Accept", "application/vnd.github+json"},
                                                            {"Content-Type", "application/json"},
                                                            {"X-GitHub-Api-Version", "2022-11-28"}}));
    // Every request carries a 60-second idle timeout.
    for (const auto& request : requests) EXPECT_EQ(request.idleTimeout, std::chrono::seconds(60));
}

TEST(GitHubServiceRequest, HeadersReachTheWireInOrder) {
    const std::string body = userBody;
    // Serves one fixed raw HTTP response and keeps the raw request head, so the header order on
    // the wire can be checked.
    RawLoopbackServer raw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    const GitHubService service(std::make_shared<FakeSecretStore>(), raw.baseUrl(), std::make_shared<CurlHttpClient>());
    EXPECT_EQ(service.validateToken("tok").login, "octo");
    ASSERT_EQ(raw.requests().size(), 1u);
    const std::string head = raw.requests()[0];
    // Each search includes the surrounding CRLFs, so only a whole header line matches.
    const auto authorization = head.find("\r\nAuthorization: Bearer tok\r\n");
    const auto accept = head.find("\r\nAccept: application/vnd.github+json\r\n");
    const auto version = head.find("\r\nX-GitHub-Api-Version: 2022-11-28\r\n");
    ASSERT_NE(authorization, std::string::npos) << head;
    ASSERT_NE(accept, std::string::npos) << head;
    ASSERT_NE(version, std::string::npos) << head;
    EXPECT_LT(authorization, accept);
    EXPECT_LT(accept, version);
    // The client's default Accept gives way to the service's.
    EXPECT_EQ(head.find("Accept: */*"), std::string::npos) << head;
}

TEST_F(GitHubServiceTest, OnlyEachOperationsSuccessStatusSucceeds) {
    struct Case {
        std::size_t operation;  // index into operations()
        int status;
        const char* error;      // "" for success
    };
    const char* unauthorized = "GitHub token is invalid or expired. Please update it in Settings.";
    const char* forbidden = "GitHub token lacks required permissions. Ensure it has 'gist' scope.";
    // Each case pairs an index into operations() with a status. Apart from 401 and 403, only
    // deleteGist maps 404 to notFound, and only the two create calls map 422 to validationFailed.
    // Any other status, including a 2xx other than the call's own, is an httpError.
    const Case cases[] = {
        {0, 401, unauthorized}, {0, 403, forbidden}, {0, 404, "GitHub API error (HTTP 404)."},
        {0, 422, "GitHub API error (HTTP 422)."}, {0, 201, "GitHub API error (HTTP 201)."},
        {0, 500, "GitHub API error (HTTP 500)."},
        {1, 401, unauthorized}, {1, 403, forbidden}, {1, 404, "GitHub API error (HTTP 404)."},
        {1, 304, "GitHub API error (HTTP 304)."},
        {2, 401, unauthorized}, {2, 403, forbidden}, {2, 404, "Gist not found. It may have been deleted."},
        {2, 200, "GitHub API error (HTTP 200)."}, {2, 422, "GitHub API error (HTTP 422)."},
        {3, 401, unauthorized}, {3, 403, forbidden}, {3, 422, "GitHub rejected the gist. Please check the content."},
        {3, 200, "GitHub API error (HTTP 200)."}, {3, 404, "GitHub API error (HTTP 404)."},
        {4, 422, "GitHub rejected the gist. Please check the content."}, {4, 200, "GitHub API error (HTTP 200)."},
    };
    for (const Case& c : cases) {
        const Operation& operation = operations()[c.operation];
        // An error body that would decode as a success body is still not read.
        server.enqueue(ScriptedReply::json(c.status, operation.successBody));
        // The operation name and status are streamed on failure to identify the case.
        EXPECT_EQ(errorOf([&] { operation.run(service, "tok"); }), c.error) << operation.name << " " << c.status;
    }
    // Each operation succeeds with its own success status and body, so the failures above came
    // from the status alone.
    for (const Operation& operation : operations()) {
        server.enqueue(ScriptedReply::json(operation.success, operation.successBody));
        EXPECT_EQ(errorOf([&] { operation.run(service, "tok"); }), "") << operation.name;
    }
}

TEST_F(GitHubServiceTest, ErrorsCarryTheirCaseAndStatus) {
    // A 404 on validateToken keeps its status in the error.
    server.enqueue(ScriptedReply::json(404, "{}"));
    try {
        service.validateToken("tok");
        FAIL() << "no error";
    } catch (const GitHubError& error) {
        EXPECT_EQ(error.kind(), GitHubErrorKind::httpError);
        EXPECT_EQ(error.statusCode(), 404);
    }
    server.enqueue(ScriptedReply::json(200, "{}"));
    // A 200 where createGist expects 201 throws GitHubError and not a decode error, because the
    // status is checked before the body is read.
    EXPECT_THROW(service.createGist("a", "x", std::nullopt, false, "tok"), GitHubError);
}

TEST_F(GitHubServiceTest, ARedirectIsAnErrorAndIsNotFollowed) {
    // The 302 points at another path on the same server, and a second reply is queued; a request
    // count of one shows the redirect was not followed.
    ScriptedReply redirect = ScriptedReply::text(302, "");
    redirect.headers = {{"Location", server.url("/elsewhere")}};
    server.enqueue(redirect);
    server.enqueue(ScriptedReply::json(200, userBody));
    EXPECT_EQ(errorOf([&] { service.validateToken("tok"); }), "GitHub API error (HTTP 302).");
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(GitHubServiceTest, SuccessBodiesThatAreNotTheRecordFailToDecode) {
    server.enqueue(ScriptedReply::json(200, R"({"id":"1","public":true})"));
    EXPECT_THROW(service.fetchGists("tok"), json::DecodeError);
    // A created_at with fractional seconds fails the strict list decoder.
    server.enqueue(ScriptedReply::json(200, R"([{"id":"1","public":true,"created_at":"2024-03-05T10:20:30.250Z"}])"));
    EXPECT_THROW(service.fetchGists("tok"), json::DecodeError);
    // This reply lacks html_url, which GistResponse requires.
    server.enqueue(ScriptedReply::json(201, R"({"id":"1","public":true,"created_at":"t"})"));
    EXPECT_THROW(service.createGist("a", "x", std::nullopt, false, "tok"), json::DecodeError);
    server.enqueue(ScriptedReply::json(200, R"({"id":1})"));
    EXPECT_THROW(service.validateToken("tok"), json::DecodeError);
    // A delete ignores whatever its 204 carries.
    server.enqueue(ScriptedReply::text(204, ""));
    // Whatever a 204 carries is not decoded.
    EXPECT_NO_THROW(service.deleteGist("1", "tok"));
}

// A reply that quotes the token back, whole or cut short where it stops or where its quote is
// cut, leaves no piece of it in the decoding error.
TEST_F(GitHubServiceTest, ADecodingErrorHoldsNoPieceOfTheToken) {
    // A 40-character token; every 8-character window of it is searched for in the error text.
    const std::string token = "ghp_" + std::string("0123456789abcdefghijklmnopqrstuvwxyz");
    for (const std::string& body : {R"({"login": ")" + token.substr(0, 20),  // stops inside the token
                                    R"({"login": ")" + token,                 // stops after it
                                    R"({"login": 1, ")" + std::string(180, 'n') + token + R"(": 2})",
                                    R"({")" + std::string(190, 'n') + token + R"(": {"login": 1}})"}) {
        server.enqueue(ScriptedReply::json(200, body));
        const std::string error = errorOf([&] { service.validateToken(token); });
        // Slides an 8-character window over the token, giving 33 windows for its 40 characters.
        for (std::size_t at = 0; at + 8 <= token.size(); ++at) {
            EXPECT_EQ(error.find(token.substr(at, 8)), std::string::npos) << error;
        }
    }
}

// A token too short to be a secret ("tok", as in these tests) is not looked for: the words
// of a reply that hold it stay whole in a decoding error.
TEST_F(GitHubServiceTest, ATokenTooShortToBeASecretLeavesDecodingErrorsWhole) {
    server.enqueue(ScriptedReply::json(200, R"({"login": "stokes)"));
    const std::string error = errorOf([&] { service.validateToken("tok"); });
    // The error's last-read text keeps the word that contains the short token, since tokens this
    // short are not masked.
    EXPECT_NE(error.find("last read: '\"stokes'"), std::string::npos) << error;
}

TEST_F(GitHubServiceTest, ListKeepsTheReplysOrderAndFilesWithoutNamesAreUntitled) {
    // Only the first gist has files. A null files member, a missing one and an empty one all give
    // Untitled and no Promptfile.
    server.enqueue(ScriptedReply::json(200, R"([
        {"id":"3","public":true,"files":{"z.velto.md":{"filename":"z.velto.md"},"a.md":{}}},
        {"id":"1","public":false,"files":null},
        {"id":"2","public":false},
        {"id":"4","public":false,"files":{}}
    ])"));
    const auto gists = service.fetchGists("tok");
    ASSERT_EQ(gists.size(), 4u);
    EXPECT_EQ(gists[0].id, "3");
    EXPECT_EQ(gists[0].filename(), "z.velto.md");
    EXPECT_TRUE(gists[0].isVeltoGist());
    for (std::size_t i = 1; i < gists.size(); ++i) {
        EXPECT_EQ(gists[i].filename(), "Untitled") << gists[i].id;
        EXPECT_FALSE(gists[i].isVeltoGist()) << gists[i].id;
    }
}

// A gist list may carry anything: many objects (which took minutes when the end of each
// walked its whole parent) or megabytes of small values past a gist that cannot be read
// (which took a dozen times their text or more once built, and again in document order).
TEST_F(GitHubServiceTest, AGistListIsReadInLinearTimeAndOnlyWhatItHoldsIsBuilt) {
    using velto::testing::StreamedReply;
    using velto::testing::StreamingLoopbackServer;
    StreamedReply many;
    many.headers = {{"Content-Type", "application/json"}};
    std::string objects;
    // 10,000 empty objects inside an unknown history member of the first gist. The decode must
    // finish within 20 seconds and skip them.
    for (int i = 0; i < 10'000; ++i) objects += "{},";
    many.body = {{R"([{"id":"1","public":true,"files":{"b.md":{},"a.md":{}},"history":[)"},
                  {objects, 50},
                  {R"({}]},{"id":"2","public":false}])"}};
    StreamingLoopbackServer manyServer(many);
    auto start = std::chrono::steady_clock::now();
    const auto gists = serviceAt(manyServer.baseUrl()).fetchGists("tok");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ASSERT_EQ(gists.size(), 2u);
    // b.md is listed before a.md, so document order and not name order picks the filename.
    EXPECT_EQ(gists[0].filename(), "b.md");

    StreamedReply junk;
    junk.headers = {{"Content-Type", "application/json"}};
    std::string arrays;
    for (int i = 0; i < 10'000; ++i) arrays += "[0],";
    // The second element is an array where an object is required, so decoding fails at index 1.
    // The 10,000 arrays after it must not be built, and memory growth stays under four times the
    // reply's size.
    junk.body = {{R"([{"id":"1","public":true},)"}, {arrays, 200}, {"[0]]"}};
    StreamingLoopbackServer junkServer(junk);
    const velto::testing::PeakMemory peak;
    EXPECT_EQ(errorOf([&] { serviceAt(junkServer.baseUrl()).fetchGists("tok"); }), "Expected an object at '[1]'");
    EXPECT_LT(peak.growth(), 4 * junk.size());
}

// A valid list that would take more memory than its budget is refused as too large, with
// the bound, not called invalid.
TEST_F(GitHubServiceTest, AGistListTooLargeToReadIsSaidToBeTooLarge) {
    std::string files;
    // 200,000 distinct file names make a valid list whose decoded form exceeds the decoder's
    // memory budget.
    for (int i = 0; i < 200'000; ++i) files += "\"f" + std::to_string(1'000'000 + i) + ".velto.md\":{},";
    // Drops the trailing comma so the files object stays valid JSON.
    files.pop_back();
    server.enqueue(ScriptedReply::json(200, R"([{"id":"1","public":true,"files":{)" + files + "}}]"));
    const std::string error = errorOf([&] { service.fetchGists("tok"); });
    // The message states the bound in MiB; only its prefix and suffix are checked.
    EXPECT_TRUE(error.starts_with("The document is too large: reading it would take more than ")) << error;
    EXPECT_TRUE(error.ends_with(" MiB of memory")) << error;
}

TEST_F(GitHubServiceTest, AGistIdStaysOnePathSegment) {
    struct Case {
        const char* id;
        const char* target;
    };
    // Slash, question mark, hash, space and percent are percent-encoded, and a bare .. has its
    // dots encoded as well, so the id always stays a single segment under /gists/.
    const Case cases[] = {
        {"a/b", "/gists/a%2Fb"},
        {"../user", "/gists/..%2Fuser"},
        {"x?per_page=1#f", "/gists/x%3Fper_page=1%23f"},
        {"..", "/gists/%2E%2E"},
        {"a b%", "/gists/a%20b%25"},
    };
    for (const Case& c : cases) {
        server.enqueue(ScriptedReply::text(204, ""));
        service.deleteGist(c.id, "tok");
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "DELETE");
        EXPECT_EQ(requests[i].target, cases[i].target) << cases[i].id;
    }
}

TEST_F(GitHubServiceTest, ABlankTokenSendsNothing) {
    // The blanks include ASCII whitespace as well as a no-break space and an em space, so trimming
    // covers Unicode whitespace too.
    for (const char* blank : {"", "   ", " \t\n", "\u00A0\u2003"}) {
        for (const Operation& operation : operations()) {
            EXPECT_EQ(errorOf([&] { operation.run(service, blank); }),
                      "No GitHub token configured. Add one in Settings \xE2\x86\x92 Sharing.")
                << operation.name;
        }
    }
    // The token is checked before the body: no encoding error for a blank token.
    EXPECT_THROW(service.createGist("a", "\xff", std::nullopt, false, " "), GitHubError);
    // No request reached the server across all the blank-token calls.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(GitHubServiceTest, TheHeaderCarriesTheTrimmedTokenWhileTheKeyringKeepsItAsTyped) {
    const std::string typed = "  ghp_abc\t\n";
    service.saveToken(typed);
    // The keyring stores the token untrimmed, through a single save under the github_pat account.
    EXPECT_EQ(keyring->item(keyringAccount::gitHubToken), typed);
    EXPECT_EQ(keyring->calls, (std::vector<std::string>{"save github_pat"}));

    server.enqueue(ScriptedReply::json(200, userBody));
    service.validateToken(typed);
    // Only the header value is trimmed.
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer ghp_abc");
}

TEST_F(GitHubServiceTest, SavingABlankTokenDeletesTheItem) {
    // Seeds an existing item under the service and account names the service uses.
    keyring->items[{"Velto", "github_pat"}] = "old";
    // A blank token removes the item instead of saving it.
    service.saveToken(" \n");
    EXPECT_FALSE(keyring->item(keyringAccount::gitHubToken));
    service.deleteToken();  // already gone: still fine
    // The second remove is still issued even though the item is already gone, and it does not
    // throw.
    EXPECT_EQ(keyring->calls, (std::vector<std::string>{"remove github_pat", "remove github_pat"}));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(GitHubServiceTest, KeyringFailuresPassUnchanged) {
    // The fake store fails every call with this code. The service passes the KeychainError text on
    // unchanged, for saves and blank-token removals alike.
    keyring->failWith = -25293;
    EXPECT_EQ(errorOf([&] { service.saveToken("tok"); }), "Keyring error: -25293");
    EXPECT_EQ(errorOf([&] { service.saveToken(""); }), "Keyring error: -25293");
    EXPECT_THROW(service.deleteToken(), KeychainError);
}

TEST_F(GitHubServiceTest, NoReplyAndNonHttpRepliesAreReportedAsSuch) {
    // A server that answers with a greeting that is not HTTP yields invalidResponse.
    RawLoopbackServer raw("SSH-2.0-OpenSSH_9.2\r\n");
    EXPECT_EQ(errorOf([&] { serviceAt(raw.baseUrl()).validateToken("tok"); }), "Invalid response from GitHub API.");

    // Nothing listens on this port, so the failure surfaces as a TransportFailure of kind
    // cannotConnect rather than as a GitHubError.
    const GitHubService nobody = serviceAt("http://127.0.0.1:" + std::to_string(velto::testing::unusedLoopbackPort()));
    try {
        nobody.fetchGists("tok");
        FAIL() << "no error";
    } catch (const TransportFailure& failure) {
        EXPECT_EQ(failure.kind(), TransportFailureKind::cannotConnect);
    }
}

TEST_F(GitHubServiceTest, AnEncodingFailureSendsNothing) {
    // 0xC3 followed by 0x28 is not a valid UTF-8 sequence, so the body cannot be encoded and no
    // request is sent.
    EXPECT_THROW(service.createGist("a.velto.md", "\xC3\x28", std::nullopt, false, "tok"), json::EncodeError);
    EXPECT_THROW(service.createMultiFileGist({{"\xff", "x"}}, std::nullopt, false, "tok"), json::EncodeError);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(GitHubServiceRoot, TalksToGitHubOverHttpsUnlessGivenALoopbackRoot) {
    auto client = std::make_shared<FakeHttpClient>();
    client->reply(200, userBody).reply(200, "[]").reply(204, "");
    // Makes the fake the default HTTP client for this scope, so the requests of the
    // default-constructed service can be seen.
    const ScopedDefaultHttpClient scoped(client);
    const GitHubService service(std::make_shared<FakeSecretStore>());
    service.validateToken("tok");
    service.fetchGists("tok");
    service.deleteGist("a/b", "tok");
    const auto requests = client->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].url, "https://api.github.com/user");
    EXPECT_EQ(requests[1].url, "https://api.github.com/gists?per_page=100");
    EXPECT_EQ(requests[2].url, "https://api.github.com/gists/a%2Fb");

    for (const char* root : {"https://api.github.com/", "http://example.com", "http://127.0.0.1.example.com:80",
                             "http://user@127.0.0.1:80", "ftp://127.0.0.1/", "127.0.0.1:80"}) {
        EXPECT_THROW(GitHubService(std::make_shared<FakeSecretStore>(), root, client), std::invalid_argument) << root;
    }
    // Plain http to an IPv4 or IPv6 loopback address or localhost is accepted, with or without a
    // path.
    for (const char* root : {"http://127.0.0.1:8080", "http://localhost:1/api/", "http://[::1]:2"}) {
        EXPECT_NO_THROW(GitHubService(std::make_shared<FakeSecretStore>(), root, client)) << root;
    }
}

// Counts how many token writes are inside the keyring at once.
class OverlapDetectingStore final : public SecretStore {
public:
    std::optional<std::string> read(std::string_view, std::string_view) override { return std::nullopt; }
    void save(std::string_view, std::string_view, std::string_view) override { write(); }
    void remove(std::string_view, std::string_view) override { write(); }

    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};

private:
    // Counts this write in, raises mostInside to the new count, then sleeps 200 microseconds so
    // that overlapping writes would have time to meet.
    void write() {
        const int now = ++inside;
        int most = mostInside.load();
        // compare_exchange_weak reloads most when it fails, so the loop ends once mostInside is at
        // least now.
        while (now > most && !mostInside.compare_exchange_weak(most, now)) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        --inside;
    }
};

TEST(GitHubServiceKeyring, TokenWritesNeverInterleave) {
    auto store = std::make_shared<OverlapDetectingStore>();
    GitHubService service(store, "http://127.0.0.1:9", std::make_shared<FakeHttpClient>());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&service, t] {
            for (int i = 0; i < 25; ++i) {
                // Four threads of 25 calls mix deletes with saves of a real and a blank token; the
                // blank saves also reach remove.
                if ((i + t) % 3 == 0) {
                    service.deleteToken();
                } else {
                    service.saveToken(i % 2 == 0 ? "tok" : " ");
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // A peak of one means no two saves or removes overlapped.
    EXPECT_EQ(store->mostInside.load(), 1);
}

// Every file below `folder` whose bytes hold `needle`.
std::vector<std::string> filesHolding(const std::filesystem::path& folder, const std::string& needle) {
    std::vector<std::string> found;
    // Reads each regular file whole, as bytes, and records it when the needle appears anywhere in
    // it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        if (content.str().find(needle) != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
}

TEST_F(GitHubServiceTest, TheTokenAppearsOnlyInTheKeyringAndTheAuthorizationHeader) {
    const std::string sentinel = "ghp_SENTINEL0123456789abcdef";
    velto::testing::TempDir home;
    velto::testing::ScopedEnvironment environment;
    // HOME, the XDG folders and TMPDIR all point into a temporary directory, so any file written
    // with the token can be found afterwards.
    environment.set("HOME", home.path().string());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMPDIR"}) {
        environment.set(name, (home / name).string());
        std::filesystem::create_directories(home / name);
    }

    // Replies of every kind, some echoing the token back as a careless server might.
    const std::vector<ScriptedReply> replies = {
        ScriptedReply::json(200, userBody),
        ScriptedReply::json(401, "{\"message\":\"Bad credentials " + sentinel + "\"}"),
        ScriptedReply::json(200, "{\"login\": \"Bearer " + sentinel),
        ScriptedReply::json(200, "[{\"id\":\"1\",\"public\":true,\"files\":{\"" + sentinel + "\":{\"size\":\"1\"}}}]"),
        ScriptedReply::json(200, "[{\"id\":\"1\",\"public\":true,\"created_at\":\"" + sentinel + "\"}]"),
        ScriptedReply::json(200, "{\"" + sentinel + "\":1}"),
        ScriptedReply::json(500, sentinel),
        ScriptedReply::json(404, sentinel),
        ScriptedReply::json(201, "{\"id\":\"1\",\"html_url\":\"" + sentinel + "\"}"),
        ScriptedReply::json(422, sentinel),
    };
    std::vector<std::string> errors;
    // Captures stdout and stderr during every call, so both can be searched for the token.
    const auto output = velto::testing::captureOutput([&] {
        const auto record = [&](const std::function<void()>& operation) { errors.push_back(errorOf(operation)); };
        record([&] { service.saveToken(" " + sentinel + "\n"); });
        for (const ScriptedReply& reply : replies) {
            for (const Operation& operation : operations()) {
                server.enqueue(reply);
                // The token is padded with whitespace, which the service trims before sending it.
                record([&] { operation.run(service, " " + sentinel + "\n"); });
            }
        }
        // A token that cannot go into a header is refused by name, not by value.
        record([&] { service.validateToken(sentinel + "\nX-Other: 1"); });
        // A non-HTTP reply that echoes the token must not carry it into the invalidResponse error.
        RawLoopbackServer raw("not http " + sentinel);
        record([&] { serviceAt(raw.baseUrl()).validateToken(sentinel); });
        record([&] { serviceAt("http://127.0.0.1:" + std::to_string(velto::testing::unusedLoopbackPort())).fetchGists(sentinel); });
        record([&] { service.deleteToken(); });
        record([&] { service.saveToken(sentinel); });
    });

    // One initial save, each reply against each operation, and the five calls at the end.
    ASSERT_EQ(errors.size(), 1 + replies.size() * operations().size() + 5);
    std::size_t failures = 0;
    for (const std::string& error : errors) {
        EXPECT_EQ(error.find(sentinel), std::string::npos) << error;
        if (!error.empty()) ++failures;
    }
    // More failures than there are replies shows the error paths really ran.
    EXPECT_GT(failures, replies.size());
    EXPECT_EQ(output.out.find(sentinel), std::string::npos) << output.out;
    EXPECT_EQ(output.err.find(sentinel), std::string::npos) << output.err;
    // No file under the temporary home holds the token.
    EXPECT_TRUE(filesHolding(home.path(), sentinel).empty());

    // Where it does belong.
    EXPECT_EQ(keyring->item(keyringAccount::gitHubToken), sentinel);
    // Each recorded request carries the trimmed token in Authorization and nowhere else in its
    // headers, target or body.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.header("Authorization"), "Bearer " + sentinel);
        for (const auto& [name, value] : request.headers) {
            if (name != "Authorization") {
                EXPECT_EQ(value.find(sentinel), std::string::npos) << name;
            }
        }
        EXPECT_EQ(request.target.find(sentinel), std::string::npos);
        EXPECT_EQ(request.body.find(sentinel), std::string::npos);
    }
}

TEST_F(GitHubServiceTest, ASpentRateLimitIsReportedAsSuchAndOtherForbiddenRepliesAreNot) {
    const char* forbidden = "GitHub token lacks required permissions. Ensure it has 'gist' scope.";
    const char* inAMinute = "GitHub rate limit reached. Try again in a minute.";
    // 2100-01-01 00:00:00 UTC: not today, so the date is shown too.
    const char* after = "GitHub rate limit reached. Try again after 2100-01-01 00:00.";
    using Headers = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        int status;
        Headers headers;
        const char* error;
    };
    // A 403 counts as a rate limit only when remaining is 0, while a 429 always does. A future
    // reset gives the after text; a missing, unparsable or past reset gives the in-a-minute text.
    // Header names match in any letter case.
    const Case cases[] = {
        {403, {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "4102444800"}}, after},
        {403, {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", "4102444800"}}, after},
        {403, {{"X-RateLimit-Remaining", "0"}}, inAMinute},
        {403, {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "soon"}}, inAMinute},
        {403, {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "1"}}, inAMinute},  // long past
        {429, {}, inAMinute},
        {429, {{"X-RateLimit-Reset", "4102444800"}}, after},
        {403, {}, forbidden},
        {403, {{"X-RateLimit-Remaining", "12"}, {"X-RateLimit-Reset", "4102444800"}}, forbidden},
    };
    // The zone is read again once the variable is put back, for the tests that follow.
    struct ZoneReread {
        ~ZoneReread() { ::tzset(); }
    } reread;
    velto::testing::ScopedEnvironment environment;
    // UTC fixes the text that the reset time turns into.
    environment.set("TZ", "UTC0");
    // Runs every case for validateToken and for createGist.
    for (const std::size_t operation : {std::size_t{0}, std::size_t{3}}) {
        for (const Case& c : cases) {
            ScriptedReply reply = ScriptedReply::json(c.status, R"({"message":"API rate limit exceeded"})");
            reply.headers = c.headers;
            server.enqueue(reply);
            EXPECT_EQ(errorOf([&] { operations()[operation].run(service, "tok"); }), c.error)
                << operations()[operation].name << " " << c.status << " with " << c.headers.size() << " headers";
        }
    }
    // A 429 with no headers still carries the rateLimited kind.
    server.enqueue(ScriptedReply::json(429, "{}"));
    try {
        service.fetchGists("tok");
        FAIL() << "no error";
    } catch (const GitHubError& error) {
        EXPECT_EQ(error.kind(), GitHubErrorKind::rateLimited);
    }
}

}  // namespace
}  // namespace velto::app
