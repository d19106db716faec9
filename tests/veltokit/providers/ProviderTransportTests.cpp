// How each network provider carries transport failures over the real HTTP client.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackServer.hpp"
#include "support/BuildKind.hpp"
#include "support/FakeHttpClient.hpp"
#include "support/PeakMemory.hpp"
#include "support/ProviderErrors.hpp"
#include "veltokit/foundation/CurlHttpClient.hpp"
#include "veltokit/providers/AnthropicProvider.hpp"
#include "veltokit/providers/OllamaProvider.hpp"
#include "veltokit/providers/OpenAIProvider.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::providerErrorOf;
using testing::RawLoopbackServer;
using testing::ScriptedReply;
using Clock = std::chrono::steady_clock;
using Kind = LLMProviderErrorKind;

struct ProviderKind {
    const char* name;
    std::function<std::unique_ptr<LLMProvider>(const Url&, std::shared_ptr<HttpClient>, std::chrono::milliseconds)> make;
    std::string okReply;
    std::string content;  // what okReply maps to
};

void PrintTo(const ProviderKind& kind, std::ostream* out) { *out << kind.name; }

std::vector<ProviderKind> providerKinds() {
    return {
        {"openai",
         [](const Url& root, std::shared_ptr<HttpClient> client, std::chrono::milliseconds idle) {
             return std::make_unique<OpenAIProvider>("sk-test", root, std::move(client), idle);
         },
         R"({"model":"gpt","choices":[{"message":{"role":"assistant","content":"slow but there"}}]})", "slow but there"},
        {"anthropic",
         [](const Url& root, std::shared_ptr<HttpClient> client, std::chrono::milliseconds idle) {
             return std::make_unique<AnthropicProvider>("sk-ant", root, std::move(client), idle);
         },
         R"({"model":"claude","content":[{"type":"text","text":"slow but there"}]})", "slow but there"},
        {"ollama",
         [](const Url& root, std::shared_ptr<HttpClient> client, std::chrono::milliseconds idle) {
             return std::make_unique<OllamaProvider>(root, std::move(client), idle);
         },
         R"({"model":"llama","message":{"role":"assistant","content":"slow but there"}})", "slow but there"},
    };
}

class ProviderTransport : public ::testing::TestWithParam<ProviderKind> {
protected:
    std::unique_ptr<LLMProvider> provider(const std::string& root, std::chrono::milliseconds idle = 60s) {
        return GetParam().make(*Url::parse(root), client, idle);
    }

    static LLMResponse runOnce(const LLMProvider& provider, std::stop_token cancellation = {}) {
        LLMRequestOptions options;
        options.model = "m";
        return provider.run({{LLMMessage::Role::user, "Hello"}}, options, std::move(cancellation));
    }

    testing::ProxyVariablesCleared noProxies;
    LoopbackServer server;
    std::shared_ptr<HttpClient> client = std::make_shared<CurlHttpClient>();
};

TEST_P(ProviderTransport, RefusedPortIsANetworkError) {
    auto p = provider("http://127.0.0.1:" + std::to_string(testing::unusedLoopbackPort()));
    auto error = providerErrorOf([&] { runOnce(*p); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::transportError);
    EXPECT_FALSE(error->detail().empty());
}

TEST_P(ProviderTransport, RootWithoutSchemeFailsWhenSentAndReachesNothing) {
    for (std::string root : {std::string("api.example.com"), "localhost:" + std::to_string(server.port()),
                             "ftp://127.0.0.1:" + std::to_string(server.port())}) {
        auto error = providerErrorOf([&] { runOnce(*provider(root)); });
        ASSERT_TRUE(error) << root;
        EXPECT_EQ(error->kind(), Kind::transportError) << root;
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_P(ProviderTransport, SilentServerEndsAfterTheIdleLimit) {
    ScriptedReply silent = ScriptedReply::json(200, GetParam().okReply);
    silent.delay = 20s;
    server.enqueue(silent);
    const auto start = Clock::now();
    auto error = providerErrorOf([&] { runOnce(*provider(server.baseUrl(), 300ms)); });
    const auto elapsed = Clock::now() - start;
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, LLMProviderError::transportError("the request timed out (no progress for 300 ms)"));
    EXPECT_GE(elapsed, 250ms);
    EXPECT_LT(elapsed, 10s);
}

TEST_P(ProviderTransport, SlowTrickleSucceedsBecauseTheLimitIsIdleTime) {
    ScriptedReply slow = ScriptedReply::json(200, GetParam().okReply);
    slow.trickleChunk = (GetParam().okReply.size() + 9) / 10;
    slow.trickleInterval = 120ms;  // ten pieces: about 1.1 s in all
    server.enqueue(slow);
    const auto idle = 600ms;
    const auto start = Clock::now();
    const LLMResponse response = runOnce(*provider(server.baseUrl(), idle));
    EXPECT_EQ(response.content, GetParam().content);
    EXPECT_GT(Clock::now() - start, idle);
}

TEST_P(ProviderTransport, ConnectionClosedMidBodyIsANetworkError) {
    ScriptedReply broken = ScriptedReply::json(200, GetParam().okReply);
    broken.closeAfter = 10;
    server.enqueue(broken);
    auto error = providerErrorOf([&] { runOnce(*provider(server.baseUrl())); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::transportError);
}

// A reply cut off among its header lines is neither a reply that is not JSON nor an error
// record without a message.
TEST_P(ProviderTransport, ConnectionClosedInTheHeadersIsANetworkError) {
    for (const char* cut :
         {"HTTP/1.1 200 OK\r\nContent-Type: applic", "HTTP/1.1 500 Internal Server Error\r\nContent-Ty"}) {
        RawLoopbackServer raw(cut);
        auto error = providerErrorOf([&] { runOnce(*provider(raw.baseUrl())); });
        ASSERT_TRUE(error) << cut;
        EXPECT_EQ(error->errorDescription(), "Network error: the connection closed before the reply's headers ended")
            << cut;
    }
}

TEST_P(ProviderTransport, PeerThatDoesNotSpeakHttpGivesNoHttpResponse) {
    RawLoopbackServer raw("SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n");
    auto error = providerErrorOf([&] { runOnce(*provider(raw.baseUrl())); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, LLMProviderError::invalidResponse("No HTTP response"));
}

TEST_P(ProviderTransport, StopRequestEndsAWaitingCallWithANetworkError) {
    ScriptedReply silent = ScriptedReply::json(200, GetParam().okReply);
    silent.delay = 20s;
    server.enqueue(silent);
    auto p = provider(server.baseUrl());
    std::stop_source stop;
    auto pending = std::async(std::launch::async, [&] { return providerErrorOf([&] { runOnce(*p, stop.get_token()); }); });
    ASSERT_TRUE(server.waitForRequests(1, 5s));
    stop.request_stop();
    auto error = pending.get();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, LLMProviderError::transportError("the request was cancelled"));
}

TEST_P(ProviderTransport, OneProviderServesConcurrentCalls) {
    server.setFallback(ScriptedReply::json(200, GetParam().okReply));
    const std::unique_ptr<const LLMProvider> shared = provider(server.baseUrl());
    std::vector<std::future<LLMResponse>> calls;
    for (int i = 0; i < 4; ++i) calls.push_back(std::async(std::launch::async, [&] { return runOnce(*shared); }));
    for (auto& call : calls) EXPECT_EQ(call.get().content, GetParam().content);
    EXPECT_EQ(server.requestCount(), 4u);
}

// A reply may carry anything beside what the provider reads: many objects (which took
// minutes when the end of each walked its whole parent) or megabytes of small values (which
// took a dozen times their text or more once built). Neither is built.
TEST_P(ProviderTransport, WhatAReplyCarriesBesideTheAnswerIsReadInLinearTimeAndNotBuilt) {
    std::string head = GetParam().okReply;
    head.pop_back();  // its closing brace
    head += R"(,"extra":[)";
    // What the first request of a process sets up once (the transfer's thread, the client's
    // buffers) is no part of what a reply costs.
    server.setFallback(ScriptedReply::json(200, GetParam().okReply));
    EXPECT_EQ(runOnce(*provider(server.baseUrl())).content, GetParam().content);
    for (const std::string junk : {"{},", "[0],"}) {
        // Half a million objects, two million arrays.
        std::string block;
        for (int i = 0; i < 10'000; ++i) block += junk;
        testing::StreamedReply reply;
        reply.headers = {{"Content-Type", "application/json"}};
        reply.body = {{head}, {block, junk == "{}," ? 50u : 200u}, {"0]}"}};
        testing::StreamingLoopbackServer streaming(reply);
        auto p = provider(streaming.baseUrl());
        const testing::PeakMemory peak;
        const auto start = Clock::now();
        EXPECT_EQ(runOnce(*p).content, GetParam().content) << junk;
        EXPECT_LT(Clock::now() - start, 20s * testing::slowerBy) << junk;
        // The reply's text, as it was received, and little else (a run of brackets too, which
        // the JSON library's lexer kept whole for its error messages).
        EXPECT_LT(peak.growth(), 4 * reply.size()) << junk;
    }
}

// A reply quoted whole the number that ended its reading: a 30 MiB number made a message of
// 30 MiB, on standard error or over D-Bus.
TEST_P(ProviderTransport, AReplyThatCannotBeReadIsQuotedOnlyInPart) {
    std::string reply = GetParam().okReply;
    reply.pop_back();
    reply += R"(,"extra":)" + std::string(8 << 20, '9') + "}";
    server.setFallback(ScriptedReply::json(200, reply));
    const auto error = providerErrorOf([&] { runOnce(*provider(server.baseUrl())); });
    ASSERT_TRUE(error);
    EXPECT_LT(error->message().size(), 400u) << error->message().substr(0, 400);
    EXPECT_NE(error->message().find("number overflow parsing '\u2026999"), std::string::npos) << error->message();
    // An error reply's words are quoted as far as a sentence and a link need.
    server.setFallback(ScriptedReply::text(500, std::string(4 << 20, 'e')));
    const auto failed = providerErrorOf([&] { runOnce(*provider(server.baseUrl())); });
    ASSERT_TRUE(failed);
    EXPECT_LT(failed->message().size(), 1000u);
    EXPECT_NE(failed->message().find(std::string(300, 'e') + "\u2026"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(NetworkProviders, ProviderTransport, ::testing::ValuesIn(providerKinds()),
                         [](const auto& info) { return std::string(info.param.name); });

// What a reply becomes once parsed counts against the memory budget of the replies in
// flight: a reply small on the wire whose every part is read (each choice is checked) fails
// while another reply holds the budget, and goes through once that one is done.
TEST(ProviderMemory, WhatAParsedReplyHoldsCountsAgainstTheBudget) {
    constexpr std::size_t MiB = 1024 * 1024;
    testing::ProxyVariablesCleared noProxies;
    const auto client = std::make_shared<CurlHttpClient>(4 * MiB);
    // Held past half its body, the big reply's buffer has doubled to room for all of it (8 MiB;
    // while it grew, the old and the new one were held) and takes no more: whatever the timing,
    // it is the other reply that meets a spent budget.
    testing::StreamedReply heldBig;
    heldBig.headers = {{"Content-Type", "application/octet-stream"}};
    heldBig.body = {{std::string(MiB, 'x'), 8}};
    heldBig.holdAfter = 5 * MiB;
    testing::StreamingLoopbackServer bigServer(heldBig);
    auto big = std::async(std::launch::async, [&] {
        HttpRequest request;
        request.url = bigServer.baseUrl() + "/big";
        return client->send(request).body.size();
    });
    const testing::ReleasedOnExit releasedOnExit(bigServer);
    const auto deadline = Clock::now() + 20s;
    while (client->bytesInFlight() < 8 * MiB && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_GE(client->bytesInFlight(), 8 * MiB);

    std::string choices;
    for (int i = 0; i < 7000; ++i) choices += R"({"message":{"role":"assistant","content":"many"}},)";
    choices.pop_back();
    LoopbackServer server;
    server.setFallback(ScriptedReply::text(200, R"({"model":"gpt","choices":[)" + choices + "]}"));
    const OpenAIProvider provider("sk-test", *Url::parse(server.baseUrl()), client);
    LLMRequestOptions options;
    options.model = "m";
    const auto run = [&] { return provider.run({{LLMMessage::Role::user, "Hello"}}, options); };
    const auto error = providerErrorOf(run);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Network error: the replies being received at once would hold more than 4 MiB in all");

    bigServer.release();
    EXPECT_EQ(big.get(), 8 * MiB);
    EXPECT_EQ(client->bytesInFlight(), 0u);
    EXPECT_EQ(run().content, "many");
    EXPECT_EQ(client->bytesInFlight(), 0u);
}

// A reply of small valid choices took some 16 times its text once parsed (each choice is
// read), and a reply alone in flight may take all of the client's budget: what a reply builds
// is held to a few times its size as well.
TEST(ProviderMemory, AReplyOfManyValidChoicesIsHeldToAFewTimesItsText) {
    testing::ProxyVariablesCleared noProxies;
    std::string choices;
    for (int i = 0; i < 450'000; ++i) choices += R"({"message":{"role":"","content":""}},)";
    choices.pop_back();
    const std::string reply = R"({"model":"gpt","choices":[)" + choices + "]}";
    LoopbackServer server;
    server.setFallback(ScriptedReply::text(200, reply));
    const OpenAIProvider provider("sk-test", *Url::parse(server.baseUrl()), std::make_shared<CurlHttpClient>());
    LLMRequestOptions options;
    options.model = "m";
    std::optional<LLMProviderError> error;
    const std::size_t growth = testing::residentPeakGrowth(
        [&] { error = providerErrorOf([&] { provider.run({{LLMMessage::Role::user, "Hello"}}, options); }); });
    ASSERT_TRUE(error);
    // Valid, but too large: said so with the bound, not called invalid.
    EXPECT_EQ(error->message().rfind("Provider error: The document is too large: reading it would take more than ", 0),
              0u)
        << error->message();
    EXPECT_TRUE(error->message().ends_with(" MiB of memory")) << error->message();
    EXPECT_LT(growth, 10 * testing::paddedBy * reply.size());
}

// An answer of megabytes is taken out of the parsed reply, not copied: a reply is at its
// largest while its body and what is parsed from it are both held, and no later step of the
// decoding (trimming, joining the blocks, handing the response on) holds a second copy.
TEST(ProviderMemory, AnAnswerIsTakenOutOfTheParsedReplyNotCopied) {
    const std::size_t size = 24u << 20;
    const std::string answer(size, 'q');
    const auto openAI = [&] {
        return R"({"model":"m","choices":[{"message":{"role":"assistant","content":" )" + answer + R"( "}}]})";
    };
    const auto anthropic = [&] {
        return R"({"model":"m","content":[{"type":"text","text":" )" + answer + R"( "}]})";
    };
    const auto ollama = [&] {
        return R"({"model":"m","message":{"role":"assistant","content":" )" + answer + R"( "}})";
    };
    struct Case {
        const char* service;
        std::function<std::string()> body;
        std::function<LLMResponse(const Url&, std::shared_ptr<HttpClient>)> run;
        std::size_t spaces;  // around the answer, as the service's content keeps them
    };
    LLMRequestOptions options;
    options.model = "m";
    const std::vector<LLMMessage> messages{{LLMMessage::Role::user, "Q"}};
    const std::vector<Case> cases{
        {"openai", openAI,
         [&](const Url& root, std::shared_ptr<HttpClient> client) {
             return OpenAIProvider("sk-test", root, std::move(client)).run(messages, options);
         },
         2},
        {"anthropic", anthropic,
         [&](const Url& root, std::shared_ptr<HttpClient> client) {
             return AnthropicProvider("sk-ant", root, std::move(client)).run(messages, options);
         },
         0},
        {"ollama", ollama,
         [&](const Url& root, std::shared_ptr<HttpClient> client) {
             return OllamaProvider(root, std::move(client)).run(messages, options);
         },
         0},
    };
    for (const Case& c : cases) {
        auto client = std::make_shared<testing::FakeHttpClient>();
        // The body arrives while the peak is watched, as it does from the network.
        client->respond([&](const HttpRequest&) { return HttpReply(true, 200, c.body()); });
        LLMResponse response;
        const std::size_t growth =
            testing::residentPeakGrowth([&] { response = c.run(*Url::parse("http://127.0.0.1:9"), client); });
        EXPECT_EQ(response.content.size(), size + c.spaces) << c.service;
        EXPECT_EQ(response.content.find_first_not_of(" q"), std::string::npos) << c.service;
        // The body and the parsed answer: twice the answer. A copy made on the way is a third.
        EXPECT_LT(growth, size * 5 / 2 * testing::paddedBy) << c.service;
    }
}

}  // namespace
}  // namespace velto
