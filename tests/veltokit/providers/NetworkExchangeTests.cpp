#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "support/FakeHttpClient.hpp"
#include "support/ProviderErrors.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/providers/NetworkExchange.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpClient;
using testing::providerErrorOf;
using Kind = LLMProviderErrorKind;

// A minimal provider contract: the reply record is {"text": string}, the error record
// {"error": {"message": string}}; a reply text "unusable" is rejected by the mapping.
class NetworkExchange : public ::testing::Test {
protected:
    LLMResponse exchange(const std::string& root = "http://example.test", json::Json body = {{"model", "m"}},
                         std::stop_token cancellation = {}) {
        NetworkEndpoint endpoint{*Url::parse(root), client, 250ms};
        NetworkCall call{"v1/chat/completions", {{"Authorization", "Bearer sk-1"}}, std::move(body),
                         [](const json::Json& reply) {
                             json::ObjectReader reader(reply);
                             std::string text = reader.string("text");
                             if (text == "unusable") throw LLMProviderError::invalidResponse("Unusable reply");
                             return LLMResponse{text, reader.optionalString("model").value_or("m"), std::nullopt};
                         },
                         [](const json::Json& body) {
                             json::ObjectReader reader(body);
                             return json::ObjectReader(reader.object("error"), "error").string("message");
                         },
                         secret,
                         json::Shape::any(),
                         json::Shape::any()};
        return performNetworkExchange(endpoint, call, std::move(cancellation));
    }

    std::shared_ptr<FakeHttpClient> client = std::make_shared<FakeHttpClient>();
    std::string secret;
};

TEST_F(NetworkExchange, PostsCompactJsonWithContentTypeAndAuthHeaders) {
    client->reply(200, R"({"text":"ok"})");
    std::stop_source stop;
    const LLMResponse response =
        exchange("http://example.test", {{"model", "m"}, {"messages", json::Json::array()}}, stop.get_token());
    EXPECT_EQ(response.content, "ok");

    const HttpRequest request = client->lastRequest();
    EXPECT_EQ(request.method, HttpMethod::post);
    EXPECT_EQ(request.url, "http://example.test/v1/chat/completions");
    EXPECT_EQ(request.headers,
              (std::vector<HttpHeader>{{"Content-Type", "application/json"}, {"Authorization", "Bearer sk-1"}}));
    EXPECT_EQ(request.body, R"({"messages":[],"model":"m"})");
    EXPECT_EQ(request.idleTimeout, 250ms);
    stop.request_stop();
    EXPECT_TRUE(request.cancellation.stop_requested());
}

TEST_F(NetworkExchange, AppendsThePathBelowTheRootWithOneSlash) {
    struct Case {
        const char* root;
        const char* url;
    };
    for (const Case& c : std::vector<Case>{
             {"http://127.0.0.1:8080", "http://127.0.0.1:8080/v1/chat/completions"},
             {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/v1/chat/completions"},
             {"https://gw.example/proxy", "https://gw.example/proxy/v1/chat/completions"},
             {"https://gw.example/proxy/", "https://gw.example/proxy/v1/chat/completions"},
             {"https://api.example/v1", "https://api.example/v1/v1/chat/completions"},
         }) {
        client->reply(200, R"({"text":"ok"})");
        exchange(c.root);
        EXPECT_EQ(client->lastRequest().url, c.url) << c.root;
    }
}

TEST_F(NetworkExchange, ClassifiesEveryOutcome) {
    struct Case {
        const char* what;
        HttpReply reply;
        Kind kind;
        std::string message;
    };
    const std::vector<Case> cases{
        {"not HTTP", HttpReply::notHttp(), Kind::invalidResponse, "No HTTP response"},
        {"2xx record unusable", {true, 200, R"({"text":"unusable"})"}, Kind::invalidResponse, "Unusable reply"},
        {"2xx not JSON", {true, 200, "<html>"}, Kind::invalidResponse, ""},
        {"2xx wrong shape", {true, 200, R"(["text"])"}, Kind::invalidResponse, "Expected an object at the top level"},
        {"2xx missing member", {true, 201, R"({"other":1})"}, Kind::invalidResponse,
         "Missing key 'text' at the top level"},
        {"2xx null member", {true, 299, R"({"text":null})"}, Kind::invalidResponse,
         "Missing key 'text' at the top level"},
        {"2xx wrong type", {true, 200, R"({"text":1})"}, Kind::invalidResponse, "Expected a string at 'text'"},
        {"204 empty", {true, 204, ""}, Kind::invalidResponse, ""},
        {"199 is an error status", {true, 199, R"({"error":{"message":"early"}})"}, Kind::apiError, "HTTP 199: early"},
        {"300 is an error status", {true, 300, "Multiple Choices"}, Kind::apiError,
         "the server answered 300 Multiple Choices (redirects are not followed)"},
        {"401 error record", {true, 401, R"({"error":{"message":"Bad key","type":"auth"}})"}, Kind::apiError,
         "HTTP 401 Unauthorized: Bad key"},
        {"429 error record", {true, 429, R"({"error":{"message":"Rate limit reached"}})"}, Kind::apiError,
         "HTTP 429 Too Many Requests: Rate limit reached"},
        {"500 plain text", {true, 500, "upstream exploded\n"}, Kind::apiError,
         "HTTP 500 Internal Server Error: upstream exploded"},
        {"401 empty", {true, 401, ""}, Kind::apiError, "HTTP 401 Unauthorized"},
        {"429 empty", {true, 429, ""}, Kind::apiError, "HTTP 429 Too Many Requests"},
        {"503 empty", {true, 503, ""}, Kind::apiError, "HTTP 503 Service Unavailable"},
        {"503 blank", {true, 503, " \r\n"}, Kind::apiError, "HTTP 503 Service Unavailable"},
        {"400 blank message", {true, 400, R"({"error":{"message":""}})"}, Kind::apiError, "HTTP 400 Bad Request"},
        {"599 empty", {true, 599, ""}, Kind::apiError, "HTTP 599"},
        {"404 other JSON", {true, 404, R"({"error":"nope"})"}, Kind::apiError, R"(HTTP 404 Not Found: {"error":"nope"})"},
        {"400 message not text", {true, 400, R"({"error":{"message":3}})"}, Kind::apiError,
         R"(HTTP 400 Bad Request: {"error":{"message":3}})"},
        {"502 not UTF-8", {true, 502, "\xFF\xFE bad"}, Kind::apiError, "HTTP 502 Bad Gateway"},
        {"502 overlong", {true, 502, "\xC0\xAF"}, Kind::apiError, "HTTP 502 Bad Gateway"},
        {"500 surrogate", {true, 500, "\xED\xA0\x80"}, Kind::apiError, "HTTP 500 Internal Server Error"},
    };
    for (const Case& c : cases) {
        client->reply(c.reply);
        auto error = providerErrorOf([&] { exchange(); });
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->kind(), c.kind) << c.what;
        if (c.message.empty()) {
            EXPECT_FALSE(error->detail().empty()) << c.what;
        } else {
            EXPECT_EQ(error->detail(), c.message) << c.what;
        }
    }
    EXPECT_EQ(client->pendingCount(), 0u);
}

// A redirect is not followed, and its body (mostly empty) says nothing: the message names
// the status and where it pointed, never more of that address than its host.
TEST_F(NetworkExchange, RedirectNamesTheStatusAndTheHost) {
    struct Case {
        int status;
        std::optional<std::string> location;
        std::string body;
        std::string message;
    };
    const std::vector<Case> cases{
        {302, "https://login.example.com/oauth?client=velto&token=sk-secret", "",
         "the server answered 302 Found and redirected to login.example.com (redirects are not followed)"},
        {301, "http://user:pass@other.example:8443/v1/chat/completions", "<html>Moved</html>",
         "the server answered 301 Moved Permanently and redirected to other.example:8443 (redirects are not "
         "followed)"},
        {308, "//mirror.example/v1", R"({"error":{"message":"moved"}})",
         "the server answered 308 Permanent Redirect and redirected to mirror.example (redirects are not followed)"},
        {307, "/v2/chat/completions", "",
         "the server answered 307 Temporary Redirect and redirected to another address on the same server "
         "(redirects are not followed)"},
        {303, std::nullopt, "", "the server answered 303 See Other (redirects are not followed)"},
        {399, "not an address", "", "the server answered 399 (redirects are not followed)"},
    };
    for (const Case& c : cases) {
        HttpReply reply{true, c.status, c.body};
        if (c.location) reply.headers.push_back({"Location", *c.location});
        client->reply(reply);
        auto error = providerErrorOf([&] { exchange(); });
        ASSERT_TRUE(error) << c.status;
        EXPECT_EQ(*error, LLMProviderError::apiError(c.message)) << error->errorDescription();
    }
}

// An error status whose body says nothing is named, with its reason phrase.
TEST_F(NetworkExchange, EmptyErrorBodySaysTheStatus) {
    client->reply(503, "");
    auto error = providerErrorOf([&] { exchange(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(), "Provider error: HTTP 503 Service Unavailable");
}

// A web page in place of the service's error record (a proxy's, a gateway's) is said by the
// status and a few of its words: never as markup, never at length.
TEST_F(NetworkExchange, AnErrorPageIsSaidByItsStatusAndAFewOfItsWords) {
    secret = "sk-live-0123456789";
    struct Case {
        const char* what;
        HttpReply reply;
        std::string message;
    };
    const std::string nginx =
        "<html>\r\n<head><title>500 Internal Server Error</title></head>\r\n<body>\r\n<center><h1>500 Internal "
        "Server Error</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";
    std::string longPage = "<html><body>";
    for (int i = 0; i < 200'000; ++i) longPage += "<p>word</p> ";
    const std::vector<Case> cases{
        {"nginx", {true, 500, nginx}, "HTTP 500 Internal Server Error: 500 Internal Server Error 500 Internal Server Error nginx"},
        {"scripts, styles, comments, references and controls",
         {true, 502,
          "<!DOCTYPE html><html><head><STYLE>p{color:red}</STYLE><script>let a = '<p>no</p>';</script></head>"
          "<body><!-- <p>hidden</p> --><p>Bad&nbsp;gateway &amp; more&#33;</p>\x1b[31m\u202Eevil</body></html>"},
         "HTTP 502 Bad Gateway: Bad gateway & more! [31m evil"},
        {"typed as HTML", {true, 503, "Down for maintenance\n<br>Back soon", {{"Content-Type", "text/html; charset=utf-8"}}},
         "HTTP 503 Service Unavailable: Down for maintenance Back soon"},
        {"no words", {true, 504, "<html><body>\n</body></html>"}, "HTTP 504 Gateway Timeout"},
        {"the key", {true, 401, "<p>key sk-live-0123456789 refused</p>"}, "HTTP 401 Unauthorized: key [redacted] refused"},
        {"a long page", {true, 500, longPage},
         "HTTP 500 Internal Server Error: word" + [] {
             std::string words;
             for (int i = 1; i < 24; ++i) words += " word";
             return words;
         }() + "\u2026"},
    };
    for (const Case& c : cases) {
        client->reply(c.reply);
        auto error = providerErrorOf([&] { exchange(); });
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(*error, LLMProviderError::apiError(c.message)) << c.what << ": " << error->detail();
    }
}

TEST_F(NetworkExchange, TransportFailuresAndOtherErrorsBecomeNetworkErrors) {
    client->fail(TransportFailure(TransportFailureKind::cannotConnect, "could not connect to 127.0.0.1 port 9"));
    auto refused = providerErrorOf([&] { exchange(); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, LLMProviderError::transportError("could not connect to 127.0.0.1 port 9"));
    EXPECT_EQ(refused->errorDescription(), "Network error: could not connect to 127.0.0.1 port 9");

    client->fail(TransportFailure::cancelled());
    auto cancelled = providerErrorOf([&] { exchange(); });
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, LLMProviderError::transportError("the request was cancelled"));

    client->respond([](const HttpRequest&) -> HttpReply { throw std::runtime_error("socket gone"); });
    auto other = providerErrorOf([&] { exchange(); });
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, LLMProviderError::transportError("socket gone"));
}

TEST_F(NetworkExchange, ProviderErrorsFromTheClientPassUnchanged) {
    client->respond([](const HttpRequest&) -> HttpReply { throw LLMProviderError::apiError("as thrown"); });
    auto error = providerErrorOf([&] { exchange(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, LLMProviderError::apiError("as thrown"));
}

// A service or a transport that quotes the key back: the error passed on does not.
TEST_F(NetworkExchange, NoErrorRepeatsTheKey) {
    secret = "sk-live-0123456789";
    client->reply(401, R"({"error":{"message":"Incorrect API key provided: sk-live-0123456789."}})");
    client->reply(500, "key sk-live-0123456789 blocked; key sk-live-0123456789 revoked");
    client->fail(TransportFailure(TransportFailureKind::cannotConnect, "proxy refused sk-live-0123456789"));
    client->respond([](const HttpRequest&) -> HttpReply {
        throw LLMProviderError::invalidResponse("Unexpected reply for sk-live-0123456789");
    });
    client->reply(403, "Forbidden");
    const std::vector<LLMProviderError> expected = {
        LLMProviderError::apiError("HTTP 401 Unauthorized: Incorrect API key provided: [redacted]."),
        LLMProviderError::apiError("HTTP 500 Internal Server Error: key [redacted] blocked; key [redacted] revoked"),
        LLMProviderError::transportError("proxy refused [redacted]"),
        LLMProviderError::invalidResponse("Unexpected reply for [redacted]"),
        LLMProviderError::apiError("HTTP 403 Forbidden: Forbidden"),
    };
    for (const LLMProviderError& want : expected) {
        auto error = providerErrorOf([&] { exchange(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, want);
        EXPECT_EQ(error->errorDescription().find(secret), std::string::npos) << error->errorDescription();
    }
}

// A quote cut short never shows a piece of the key: the key goes before the cut, and a reply
// that stops inside the key is quoted without it.
TEST_F(NetworkExchange, AQuoteCutShortShowsNoPieceOfTheKey) {
    secret = "sk-proj-" + std::string(150, 'K') + "tail56";  // 164 characters
    const std::string words(150, 'w');
    struct Case {
        const char* what;
        HttpReply reply;
    };
    const std::vector<Case> cases{
        {"error record", {true, 401, R"({"error":{"message":")" + words + secret + R"("}})"}},
        {"plain body", {true, 401, words + secret + " and more"}},
        {"body cut inside the key", {true, 200, R"({"text":"a","model":")" + secret.substr(0, 120)}},
        {"body cut after a long key", {true, 200, R"({"text":")" + secret}},
        {"key in a name", {true, 200, R"({")" + secret + R"(":1})"}},
    };
    for (const Case& c : cases) {
        client->reply(c.reply);
        auto error = providerErrorOf([&] { exchange(); });
        ASSERT_TRUE(error) << c.what;
        const std::string& shown = error->errorDescription();
        // No run of 8 characters of the key is left.
        for (std::size_t at = 0; at + 8 <= secret.size(); ++at) {
            if (secret.substr(at, 8) == std::string(8, 'K')) continue;  // the filler alone is no piece
            EXPECT_EQ(shown.find(secret.substr(at, 8)), std::string::npos) << c.what << ": " << shown;
        }
        EXPECT_EQ(shown.find(std::string(20, 'K')), std::string::npos) << c.what << ": " << shown;
    }
}

// A service that quotes the key in a successful reply (a proxy's echo) gets it no further
// than one that quotes it in an error: the content and the model passed on hold none. A
// placeholder too short to be a secret leaves them whole.
TEST_F(NetworkExchange, AKeyQuotedInAReplyIsRedactedInItsContentAndModel) {
    secret = "sk-live-0123456789";
    client->reply(200, R"({"text":"key sk-live-0123456789, again sk-live-0123456789","model":"sk-live-0123456789"})");
    LLMResponse response = exchange();
    EXPECT_EQ(response.content, "key [redacted], again [redacted]");
    EXPECT_EQ(response.model, "[redacted]");

    secret = "ollama";
    client->reply(200, R"({"text":"ollama says hi","model":"ollama"})");
    response = exchange();
    EXPECT_EQ(response.content, "ollama says hi");
    EXPECT_EQ(response.model, "ollama");
}

// A placeholder key (Ollama ignores it) is no secret: the host and the words that hold it
// are shown whole.
TEST_F(NetworkExchange, AKeyTooShortToBeASecretLeavesTheMessageWhole) {
    secret = "ollama";
    client->fail(TransportFailure(TransportFailureKind::cannotConnect, "could not connect to ollama port 11434"));
    client->reply(404, R"({"error":{"message":"model \"llama3\" not found, try pulling it with ollama pull"}})");
    auto refused = providerErrorOf([&] { exchange(); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, LLMProviderError::transportError("could not connect to ollama port 11434"));
    auto missing = providerErrorOf([&] { exchange(); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing,
              LLMProviderError::apiError("HTTP 404 Not Found: model \"llama3\" not found, try pulling it with ollama pull"));
}

TEST_F(NetworkExchange, NonFiniteNumberFailsWithTheEncoderErrorAndSendsNothing) {
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(exchange("http://example.test", {{"model", "m"}, {"temperature", bad}}), json::EncodeError);
    }
    EXPECT_EQ(client->requestCount(), 0u);
}

// Whatever a page holds, an excerpt is a short line of its words: no markup, no control
// character, no broken UTF-8, at most its bound and a mark where it was cut.
TEST(MarkupExcerpt, IsAShortLineOfWordsWhateverThePage) {
    struct Case {
        const char* what;
        std::string page;
        std::string excerpt;
    };
    const std::vector<Case> cases{
        {"references", "<p>&lt;b&gt; &quot;&#39;&#x27;</p>", "<b> \"''"},
        {"no references", "<p>&#0; &#x110000; &bogus; &amp</p>", "&#0; &#x110000; &bog\u2026"},
        {"only ampersands", std::string(1'000'000, '&'), std::string(20, '&') + "\u2026"},
        {"only opening brackets", std::string(1'000'000, '<'), ""},
        {"a script never closed", "<p>before</p><script>" + std::string(1'000'000, 'x'), "before"},
        {"a comment never closed", "<p>before</p><!--" + std::string(1'000'000, 'x'), "before"},
        {"broken UTF-8 and controls", "<p>a\xFF\x80" "b\x01" "c\u2028d\u00A0e</p>", "a\uFFFD\uFFFDb c d e"},
        {"no markup at all", std::string(1'000'000, 'w'), std::string(20, 'w') + "\u2026"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(markupExcerpt(c.page, 20), c.excerpt) << c.what;
    }
}

TEST(SchemaValue, OnlyObjectsAndArraysWithNumbersAsDoubles) {
    auto value = schemaValue(R"({"type":"object","additionalProperties":false,"maxLength":1,"x":[2,0.5,null,"s"]})");
    ASSERT_TRUE(value);
    EXPECT_TRUE((*value)["maxLength"].is_number_float());
    EXPECT_TRUE((*value)["x"][0].is_number_float());
    EXPECT_EQ(json::write(*value), R"({"additionalProperties":false,"maxLength":1,"type":"object","x":[2,0.5,null,"s"]})");
    ASSERT_TRUE(schemaValue("[]"));
    for (const char* bad : {"", "not json", R"("a string")", "12", "true", "null", "{", R"({"a":1} x)"}) {
        EXPECT_FALSE(schemaValue(bad).has_value()) << bad;
    }
}

TEST(CheckedSum, PresentOnlyWhenBothArePresentAndInRange) {
    EXPECT_EQ(checkedSum(7, 5), 12);
    EXPECT_EQ(checkedSum(7, std::nullopt), std::nullopt);
    EXPECT_EQ(checkedSum(std::nullopt, 5), std::nullopt);
    EXPECT_EQ(checkedSum(std::numeric_limits<std::int64_t>::max(), 1), std::nullopt);
}

}  // namespace
}  // namespace velto
