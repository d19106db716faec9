/*
 * Drives CurlHttpClient against loopback test servers and checks three things: what reaches the
 * wire, how replies come back, and which TransportFailure kind and message each failure gets. The
 * HttpClientWire fixture gives every test a fresh client and a LoopbackServer with its proxy
 * variables cleared. A test queues scripted replies on a server, sends through the client, then
 * reads back the requests the server recorded. RawLoopbackServer and StreamingLoopbackServer stand
 * in where the reply must be exact bytes or too large to build in memory. Later tests cover the
 * size, budget, time and cancellation bounds, the shared default client and FakeHttpClient's
 * scripted replay.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/FakeHttpClient.hpp"
#include "support/LoopbackServer.hpp"
#include "veltokit/foundation/CurlHttpClient.hpp"
#include "veltokit/foundation/HttpClient.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::BodyPiece;
using testing::RawLoopbackServer;
using testing::ScriptedReply;
using testing::StreamedReply;
using testing::StreamingLoopbackServer;
using Clock = std::chrono::steady_clock;

// Every test runs without proxy variables from the caller's environment.
class HttpClientWire : public ::testing::Test {
protected:
    // Builds a request with only method, URL and body set; every other field keeps its HttpRequest
    // default, so tests that exercise a bound set it explicitly after this call. An omitted body
    // is empty.
    HttpRequest request(HttpMethod method, std::string url, std::string body = {}) {
        HttpRequest r;
        r.method = method;
        r.url = std::move(url);
        r.body = std::move(body);
        return r;
    }

    // Runs `send` and returns the failure it throws; fails the test when it does not throw.
    static std::optional<TransportFailure> failureOf(HttpClient& client, const HttpRequest& request) {
        // Only TransportFailure is caught and copied out; any other exception escapes to gtest. On
        // a normal return the failure is recorded without aborting and nullopt comes back, so
        // callers must ASSERT_TRUE on the result before dereferencing it.
        try {
            client.send(request);
        } catch (const TransportFailure& failure) {
            return failure;
        }
        ADD_FAILURE() << "expected a transport failure for " << request.url;
        return std::nullopt;
    }

    // Declared before `client` and `server`, so by member construction order the proxy variables
    // are already cleared when the client is built, and the guard is destroyed only after both are
    // gone.
    testing::ProxyVariablesCleared noProxies;
    CurlHttpClient client;
    // A new server per test. Replies queued with enqueue are served in order; setFallback supplies
    // the reply once the queue is empty.
    LoopbackServer server;
};

// One case per method. The POST body carries non-ASCII UTF-8 and a slash, to show the body bytes
// arrive unchanged. Each case checks that the query is split from the path and that every caller
// header arrives once.
TEST_F(HttpClientWire, SendsMethodPathHeadersAndBody) {
    struct Case {
        HttpMethod method;
        std::string body;
        const char* expectedMethod;
    };
    for (const Case& c : std::vector<Case>{
             {HttpMethod::get, "", "GET"},
             {HttpMethod::post, R"({"model":"m","messages":[{"role":"user","content":"Grüße /"}]})", "POST"},
             {HttpMethod::delete_, "", "DELETE"},
         }) {
        // One reply is queued per iteration, so each send in the loop gets its own reply.
        server.enqueue(ScriptedReply::json(200, "{}"));
        HttpRequest r = request(c.method, server.url("/proxy/v1/chat/completions?per_page=100"), c.body);
        r.headers = {{"Content-Type", "application/json"},
                     {"Authorization", "Bearer sk-test"},
                     {"anthropic-version", "2023-06-01"}};
        HttpReply reply = client.send(r);
        EXPECT_TRUE(reply.isHttp);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "{}");

        // Requests accumulate across iterations, so back() is the one this iteration just sent.
        auto seen = server.requests().back();
        EXPECT_EQ(seen.method, c.expectedMethod);
        EXPECT_EQ(seen.path, "/proxy/v1/chat/completions");
        EXPECT_EQ(seen.query, "per_page=100");
        EXPECT_EQ(seen.body, c.body);
        EXPECT_EQ(seen.header("Content-Type"), "application/json");
        EXPECT_EQ(seen.header("Authorization"), "Bearer sk-test");
        EXPECT_EQ(seen.header("anthropic-version"), "2023-06-01");
        // A count of one shows the client added no Content-Type of its own beside the caller's.
        EXPECT_EQ(seen.headerCount("Content-Type"), 1u);
        EXPECT_FALSE(seen.header("Expect"));
        // rfind with position 0 is a prefix test, true only for a User-Agent starting with
        // "Velto/". value_or("") turns a missing header into a failed expectation rather than an
        // empty-optional access.
        EXPECT_EQ(seen.header("User-Agent").value_or("").rfind("Velto/", 0), 0u);
    }
}

// A POST with an empty body must still announce Content-Length 0 rather than omit the header.
TEST_F(HttpClientWire, PostWithoutBodyAnnouncesZeroLength) {
    server.enqueue(ScriptedReply::json(200, "{}"));
    client.send(request(HttpMethod::post, server.url("/empty")));
    EXPECT_EQ(server.requests().back().header("Content-Length"), "0");
}

TEST_F(HttpClientWire, EmptyHeaderValueIsStillSent) {
    // Seen raw, so that no server-side parsing can hide the header.
    RawLoopbackServer raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    HttpRequest r = request(HttpMethod::post, raw.baseUrl() + "/v1/messages", "{}");
    // One value is empty and one is only spaces. The checks below expect both names on the wire
    // with nothing after the colon: the blank value is trimmed but the header is kept.
    r.headers = {{"x-api-key", ""}, {"anthropic-version", "2023-06-01"}, {"X-Blank", "  "}};
    HttpReply reply = client.send(r);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "ok");
    ASSERT_EQ(raw.requests().size(), 1u);
    std::string head = raw.requests()[0];
    // The leading CRLF in each pattern anchors the match to the start of a header line, so a
    // substring of another header cannot satisfy it.
    EXPECT_NE(head.find("\r\nx-api-key:\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nX-Blank:\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nanthropic-version: 2023-06-01\r\n"), std::string::npos) << head;
}

// Every status, including redirects, client errors and server errors, must come back as an
// ordinary reply with isHttp set, never as a failure. The 204 and 503 cases cover empty bodies.
TEST_F(HttpClientWire, PassesEveryStatusAndBodyThrough) {
    struct Case {
        int status;
        std::string body;
    };
    for (const Case& c : std::vector<Case>{
             {200, R"({"ok":true})"},
             {201, "created"},
             {204, ""},
             {300, "choices"},
             {401, R"({"error":{"message":"Incorrect API key"}})"},
             {404, "not found"},
             {500, "Internal failure\n"},
             {502, std::string("\xFF\xFE bad \xC0\xAF", 9)},
             {503, ""},
         }) {
        server.enqueue(ScriptedReply::text(c.status, c.body));
        HttpReply reply = client.send(request(HttpMethod::post, server.url("/v1/chat/completions"), "{}"));
        EXPECT_TRUE(reply.isHttp);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body) << c.status;
    }
}

// The upload is 3 MiB plus 7 bytes, an uneven size. The download appends increasing decimal
// numbers until it reaches 5 MiB, so a dropped or reordered block would break equality.
TEST_F(HttpClientWire, CarriesLargeBodiesBothWays) {
    std::string upload(3 * 1024 * 1024 + 7, 'u');
    std::string download;
    // The loop stops once the size reaches at least 5 MiB; the last number appended may take it a
    // little past.
    for (int i = 0; download.size() < 5 * 1024 * 1024; ++i) download += std::to_string(i) + ",";
    // Not a type the server compresses, which would take it seconds for this size.
    ScriptedReply big = ScriptedReply::json(200, download);
    // Appended after the headers ScriptedReply::json sets up.
    big.headers.emplace_back("Content-Type", "application/octet-stream");
    server.enqueue(big);
    HttpRequest r = request(HttpMethod::post, server.url("/big"), upload);
    r.headers = {{"Content-Type", "application/octet-stream"}};
    HttpReply reply = client.send(r);
    EXPECT_EQ(reply.status, 200);
    // Compared inside EXPECT_TRUE so a mismatch prints only the received size, not megabytes of
    // body.
    EXPECT_TRUE(reply.body == download) << reply.body.size() << " bytes received";
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(server.requests()[0].body == upload);
    EXPECT_FALSE(server.requests()[0].header("Expect"));  // libcurl would ask for 100-continue
}

// The 302 carries a Location pointing at a second queued reply. The client must return the 302
// itself and leave that second reply unused.
TEST_F(HttpClientWire, DoesNotFollowRedirects) {
    ScriptedReply redirect = ScriptedReply::text(302, "moved");
    redirect.headers.emplace_back("Location", server.url("/elsewhere"));
    server.enqueue(redirect);
    server.enqueue(ScriptedReply::json(200, "{}"));
    HttpReply reply = client.send(request(HttpMethod::get, server.url("/start")));
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(reply.body, "moved");
    // A count of one proves no request was made for the Location target.
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/start");
}

// No listener is on the port, so the connection is refused and the failure needs a non-empty
// message.
TEST_F(HttpClientWire, RefusedPortIsACannotConnectFailure) {
    int port = testing::unusedLoopbackPort();
    auto failure = failureOf(client, request(HttpMethod::get, "http://127.0.0.1:" + std::to_string(port) + "/v1/models"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), TransportFailureKind::cannotConnect);
    EXPECT_NE(std::string(failure->what()), "");
}

// Each URL lacks a usable scheme, uses one other than http or https, or is malformed; the last has
// a single slash after "http:". Every one must fail as unsupportedUrl.
TEST_F(HttpClientWire, RejectsAddressesItCannotUseWithoutSendingAnything) {
    std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    for (const std::string& url : {hostPort + "/v1/chat/completions",           // no scheme: never guessed
                                   "localhost:" + std::to_string(server.port()),  // "localhost" read as scheme
                                   "ftp://" + hostPort + "/file",
                                   std::string("file:///etc/passwd"),
                                   "http://" + hostPort + "/a b",  // not a URL
                                   std::string(""),
                                   "http:/" + hostPort + "/x"}) {
        auto failure = failureOf(client, request(HttpMethod::get, url));
        ASSERT_TRUE(failure) << url;
        EXPECT_EQ(failure->kind(), TransportFailureKind::unsupportedUrl) << url;
    }
    // Checked after the loop: none of the URLs reached the server.
    EXPECT_EQ(server.requestCount(), 0u);
}

// The server speaks plain HTTP, so the TLS handshake fails. The kind must be `other` and not
// unsupportedUrl, which shows the https scheme itself is accepted.
TEST_F(HttpClientWire, HttpsIsSpokenButNeedsATlsPeer) {
    auto failure = failureOf(client, request(HttpMethod::get, "https://127.0.0.1:" + std::to_string(server.port()) + "/"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), TransportFailureKind::other) << failure->what();
}

// Cases, in order: a CRLF inside the value, an embedded NUL kept by the explicit length of 7, a
// space in the name, a colon in the name, and an empty name.
TEST_F(HttpClientWire, RejectsHeadersThatWouldSplitTheRequest) {
    for (const HttpHeader& header : std::vector<HttpHeader>{{"x-api-key", "secret\r\nX-Injected: 1"},
                                                            {"x-api-key", std::string("sec\0ret", 7)},
                                                            {"Bad Name", "v"},
                                                            {"Bad:Name", "v"},
                                                            {"", "v"}}) {
        HttpRequest r = request(HttpMethod::post, server.url("/v1/messages"), "{}");
        r.headers = {header};
        auto failure = failureOf(client, r);
        ASSERT_TRUE(failure) << header.name;
        EXPECT_EQ(failure->kind(), TransportFailureKind::invalidRequest);
        // The message must not echo the header value, so a key placed in a header never appears in
        // error text.
        EXPECT_EQ(std::string(failure->what()).find("secret"), std::string::npos) << failure->what();
    }
    // Every bad header is rejected before anything is sent.
    EXPECT_EQ(server.requestCount(), 0u);
}

// The server stays silent for 20 s against a 300 ms idle limit. The elapsed bounds leave slack for
// scheduling, and the message states the limit in milliseconds.
TEST_F(HttpClientWire, SilentServerFailsAfterTheIdleLimit) {
    ScriptedReply silent = ScriptedReply::json(200, "{}");
    silent.delay = 20s;
    server.enqueue(silent);
    HttpRequest r = request(HttpMethod::post, server.url("/v1/chat/completions"), "{}");
    r.idleTimeout = 300ms;
    auto start = Clock::now();
    auto failure = failureOf(client, r);
    auto elapsed = Clock::now() - start;
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), TransportFailureKind::timedOut);
    EXPECT_STREQ(failure->what(), "the request timed out (no progress for 300 ms)");
    EXPECT_GE(elapsed, 250ms);
    EXPECT_LT(elapsed, 10s);
}

// Twelve 2-byte pieces 100 ms apart take about 1.1 s. Each gap is well under the 600 ms idle
// limit, so the transfer succeeds.
TEST_F(HttpClientWire, SlowTrickleSucceedsBecauseTheLimitIsIdleTime) {
    ScriptedReply slow = ScriptedReply::json(200, std::string(24, 'x'));
    slow.trickleChunk = 2;
    slow.trickleInterval = 100ms;  // 12 pieces: about 1.1 s in all
    server.enqueue(slow);
    HttpRequest r = request(HttpMethod::get, server.url("/slow"));
    r.idleTimeout = 600ms;
    auto start = Clock::now();
    HttpReply reply = client.send(r);
    auto elapsed = Clock::now() - start;
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, std::string(24, 'x'));
    // Taking longer than idleTimeout overall and still succeeding shows the limit resets on
    // progress and is not a cap on total time.
    EXPECT_GT(elapsed, r.idleTimeout);
}

// closeAfter cuts the scripted reply off before its body ends, and the test expects connectionLost
// rather than a short body.
TEST_F(HttpClientWire, ConnectionClosedMidBodyFails) {
    ScriptedReply broken = ScriptedReply::json(200, R"({"model":"gpt","choices":[]})");
    broken.closeAfter = 10;
    server.enqueue(broken);
    auto failure = failureOf(client, request(HttpMethod::get, server.url("/broken")));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), TransportFailureKind::connectionLost);
}

// Used as the unit for limits and budgets; the failure messages print these sizes in MiB.
constexpr std::size_t MiB = 1024 * 1024;

// A body the server makes as it goes: `size` bytes of 'x', or that many inflated from a
// gzip stream of a few kilobytes.
StreamedReply streamedBody(std::uint64_t size, bool gzipped) {
    StreamedReply reply;
    reply.headers = {{"Content-Type", "application/octet-stream"}};
    if (gzipped) {
        reply.headers.emplace_back("Content-Encoding", "gzip");
        reply.body = testing::gzippedRun("", 'x', size, "");
    } else {
        reply.body = {BodyPiece{std::string(MiB, 'x'), size / MiB}, BodyPiece{std::string(size % MiB, 'x')}};
    }
    return reply;
}

// The limit is judged on decoded bytes. 3 MiB + 5 fits whether plain or gzipped. A gzipped body of
// exactly 4 MiB must fail against a 4 MiB limit, as must the 300 MiB plain body and the 1 GiB
// inflation.
TEST_F(HttpClientWire, ReplyIsReadOnlyUpToItsLimitAfterDecoding) {
    struct Case {
        const char* what;
        std::uint64_t size;
        bool gzipped;
        bool fits;
    };
    for (const Case& c : std::vector<Case>{
             {"plain, under the limit", 3 * MiB + 5, false, true},
             {"gzip, under the limit once inflated", 3 * MiB + 5, true, true},
             {"plain, far past the limit", 300 * MiB, false, false},
             {"gzip bomb: one MiB that inflates to a GiB", 1024 * MiB, true, false},
             {"gzip, just past the limit once inflated", 4 * MiB, true, false},
         }) {
        // A fresh streaming server per case, built around that case's body.
        StreamingLoopbackServer streaming(streamedBody(c.size, c.gzipped));
        HttpRequest r = request(HttpMethod::get, streaming.baseUrl() + "/v1/models");
        r.replyLimit = 4 * MiB;
        if (c.fits) {
            HttpReply reply = client.send(r);
            EXPECT_EQ(reply.status, 200) << c.what;
            // The full decoded size arrives, and nothing in it differs from 'x'.
            EXPECT_EQ(reply.body.size(), c.size) << c.what;
            EXPECT_EQ(reply.body.find_first_not_of('x'), std::string::npos) << c.what;
            continue;
        }
        auto failure = failureOf(client, r);
        ASSERT_TRUE(failure) << c.what;
        EXPECT_EQ(failure->kind(), TransportFailureKind::replyTooLarge) << c.what;
        EXPECT_STREQ(failure->what(), "the reply is larger than 4 MiB") << c.what;
        // Reading stopped at the limit: what the server got out is the limit and what
        // the sockets hold, far from the whole.
        EXPECT_LT(streaming.bodyBytesSent(), 100 * MiB) << c.what;
    }
}

// The floor is slowBytes within each slowWindow. One byte per 100 ms gives about 5 bytes per 500
// ms, below 20, so it fails. Ten bytes per 50 ms gives about 100, so it passes. The 5 s idle limit
// never trips.
TEST_F(HttpClientWire, TrickleBelowTheFloorFails) {
    struct Case {
        const char* what;
        std::size_t piece;
        std::chrono::milliseconds interval;
        std::size_t slowBytes;
        bool fails;
    };
    for (const Case& c : std::vector<Case>{
             // Every piece comes well within the idle limit: only the floor ends it.
             {"one byte every 100 ms, floor 20 bytes in 500 ms", 1, 100ms, 20, true},
             {"ten bytes every 50 ms, floor 20 bytes in 500 ms", 10, 50ms, 20, false},
         }) {
        // The failing case gets 400 bytes, about 40 s of trickle, so only the floor can end it
        // soon. The passing case needs about 1 s for its 200 bytes.
        ScriptedReply slow = ScriptedReply::json(200, std::string(c.fails ? 400 : 200, 'x'));
        slow.trickleChunk = c.piece;
        slow.trickleInterval = c.interval;
        server.enqueue(slow);
        HttpRequest r = request(HttpMethod::get, server.url("/slow"));
        r.idleTimeout = 5s;
        r.slowBytes = c.slowBytes;
        r.slowWindow = 500ms;
        auto start = Clock::now();
        if (!c.fails) {
            EXPECT_EQ(client.send(r).body.size(), 200u) << c.what;
            continue;
        }
        auto failure = failureOf(client, r);
        auto elapsed = Clock::now() - start;
        ASSERT_TRUE(failure) << c.what;
        EXPECT_EQ(failure->kind(), TransportFailureKind::tooSlow) << c.what;
        EXPECT_STREQ(failure->what(), "the server is too slow (less than 20 bytes in 500 ms)") << c.what;
        // At least most of one 500 ms window must pass before the floor can judge the rate.
        EXPECT_GE(elapsed, 450ms) << c.what;
        EXPECT_LT(elapsed, 10s) << c.what;  // the whole trickle would take 40 s
    }
}

// The status line and the first headers arrive at once; then the X-Slow value comes one byte per
// interval. The idle limit of 300 ms exceeds each gap, so a partial header line must count as
// progress. Otherwise the slow case would end as timedOut instead of tooSlow.
TEST_F(HttpClientWire, BytesOfAnUnfinishedHeaderLineAreProgress) {
    struct Case {
        const char* what;
        std::chrono::milliseconds interval;
        std::size_t slowBytes;
        bool fails;
    };
    // Each byte of one long header line comes well within the idle limit: what ends a slow
    // one is the floor, never a silence that was not there.
    for (const Case& c : std::vector<Case>{
             {"a byte every 100 ms, floor 20 bytes in 500 ms", 100ms, 20, true},
             {"a byte every 20 ms, floor 5 bytes in 500 ms", 20ms, 5, false},
         }) {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Slow: ";
        // The second and third arguments set how many leading bytes go out at once and the delay
        // between the bytes after them.
        RawLoopbackServer raw(head + std::string(60, 'a') + "\r\n\r\n{}", head.size(), c.interval);
        HttpRequest r = request(HttpMethod::get, raw.baseUrl() + "/slow");
        r.idleTimeout = 300ms;
        r.slowBytes = c.slowBytes;
        r.slowWindow = 500ms;
        // At a byte every 20 ms there are about 25 bytes per window, above a floor of 5, so the 62
        // remaining bytes arrive in a little over a second.
        if (!c.fails) {
            HttpReply reply = client.send(r);
            EXPECT_EQ(reply.header("X-Slow"), std::string(60, 'a')) << c.what;
            EXPECT_EQ(reply.body, "{}") << c.what;
            continue;
        }
        auto failure = failureOf(client, r);
        ASSERT_TRUE(failure) << c.what;
        EXPECT_EQ(failure->kind(), TransportFailureKind::tooSlow) << c.what << ": " << failure->what();
        EXPECT_STREQ(failure->what(), "the server is too slow (less than 20 bytes in 500 ms)") << c.what;
    }
}

// A 200 KB header line or status line is past the 100 KiB line limit named in the message and must
// fail as headersTooLarge. A 50 KB line fits and is read back whole.
TEST_F(HttpClientWire, HeaderLinePastTheLibrarysLimitIsNamed) {
    struct Case {
        const char* what;
        std::string reply;
        bool fits;
    };
    const std::string bigLine(200 * 1024, 'a');
    for (const Case& c : std::vector<Case>{
             {"a header line of 200 KB", "HTTP/1.1 200 OK\r\nX-Big: " + bigLine + "\r\nContent-Length: 2\r\n\r\n{}",
              false},
             {"a status line of 200 KB", "HTTP/1.1 200 " + bigLine + "\r\nContent-Length: 2\r\n\r\n{}", false},
             {"a header line of 50 KB", "HTTP/1.1 200 OK\r\nX-Big: " + std::string(50 * 1024, 'a') +
                                            "\r\nContent-Length: 2\r\n\r\n{}",
              true},
         }) {
        RawLoopbackServer raw(c.reply);
        HttpRequest r = request(HttpMethod::get, raw.baseUrl() + "/v1/models");
        if (c.fits) {
            // Dereferencing the optional is sound only because this case is expected to fit.
            EXPECT_EQ(client.send(r).header("X-Big")->size(), 50u * 1024) << c.what;
            continue;
        }
        auto failure = failureOf(client, r);
        ASSERT_TRUE(failure) << c.what;
        EXPECT_EQ(failure->kind(), TransportFailureKind::headersTooLarge) << c.what << ": " << failure->what();
        EXPECT_STREQ(failure->what(),
                     "the reply's headers are too large (a header line longer than 100 KiB, or more than the HTTP "
                     "library takes in all)")
            << c.what;
    }
}

// Trailers after a chunked body are header lines the library's own header limit does not
// cover; each costs far more kept than its few bytes on the wire.
TEST_F(HttpClientWire, TrailersCountAgainstTheReplysLimit) {
    struct Case {
        const char* what;
        std::string trailers;
        bool fits;
    };
    std::string flood;
    // 20,000 four-byte trailers are 80,000 bytes, well under the 1 MiB limit counted as bytes. The
    // test still expects replyTooLarge, so each kept trailer is charged more than its wire size.
    for (int i = 0; i < 20'000; ++i) flood += "a:\r\n";  // 80 KB on the wire, under the limit as bytes
    for (const Case& c : std::vector<Case>{
             {"a trailer", "X-Checksum: abc\r\n", true},
             {"twenty thousand short trailers", flood, false},
         }) {
        // A chunked body holding "{}", then the final zero chunk, then the trailers and a blank
        // line. Connection: close makes the end of the reply unambiguous.
        RawLoopbackServer raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                              "2\r\n{}\r\n0\r\n" +
                              c.trailers + "\r\n");
        HttpRequest r = request(HttpMethod::get, raw.baseUrl() + "/v1/models");
        r.replyLimit = MiB;
        if (c.fits) {
            HttpReply reply = client.send(r);
            EXPECT_EQ(reply.body, "{}") << c.what;
            EXPECT_EQ(reply.header("X-Checksum"), "abc") << c.what;
        } else {
            auto failure = failureOf(client, r);
            ASSERT_TRUE(failure) << c.what;
            EXPECT_EQ(failure->kind(), TransportFailureKind::replyTooLarge) << c.what << ": " << failure->what();
            EXPECT_STREQ(failure->what(), "the reply is larger than 1 MiB") << c.what;
        }
        // Success or failure, nothing may stay charged against the client's budget once send has
        // returned.
        EXPECT_EQ(client.bytesInFlight(), 0u) << c.what;
    }
}

// libcurl takes a close among the header lines for the end of a reply without a body.
TEST_F(HttpClientWire, ConnectionClosedInTheHeadersIsALostConnection) {
    // The cuts come mid-value, mid-name on a 500, and after a whole header line but before the
    // blank line. All three need connectionLost with the same message, not a bodiless reply.
    for (const std::string& cut : {std::string("HTTP/1.1 200 OK\r\nContent-Type: applic"),
                                   std::string("HTTP/1.1 500 Internal Server Error\r\nContent-Ty"),
                                   std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n")}) {
        RawLoopbackServer raw(cut);
        auto failure = failureOf(client, request(HttpMethod::post, raw.baseUrl() + "/v1/chat/completions", "{}"));
        ASSERT_TRUE(failure) << cut;
        EXPECT_EQ(failure->kind(), TransportFailureKind::connectionLost) << cut << ": " << failure->what();
        EXPECT_STREQ(failure->what(), "the connection closed before the reply's headers ended") << cut;
    }
    // Without a body, the blank line ends the reply.
    RawLoopbackServer whole("HTTP/1.1 204 No Content\r\nX-Done: yes\r\n\r\n");
    HttpReply reply = client.send(request(HttpMethod::get, whole.baseUrl() + "/v1/models"));
    EXPECT_EQ(reply.status, 204);
    EXPECT_EQ(reply.header("X-Done"), "yes");
}

// A separate client with a 4 MiB budget shared by all replies it receives at once.
TEST_F(HttpClientWire, RepliesInFlightShareOneMemoryBudget) {
    CurlHttpClient budgeted(4 * MiB);
    // A big reply held in the middle: past half its body its buffer has doubled to room for
    // all of it (while it grew, the old and the new one were held: not before it reaches 8 MiB
    // is that sure), and from then on it goes on alone.
    StreamedReply big = streamedBody(8 * MiB, false);
    // The server stops after 5 MiB of the 8 MiB body until release(). The loop waits up to 20 s
    // for the held buffer to be charged at 8 MiB or more.
    big.holdAfter = 5 * MiB;
    StreamingLoopbackServer bigServer(big);
    auto bigReply = std::async(std::launch::async,
                               [&] { return budgeted.send(request(HttpMethod::get, bigServer.baseUrl() + "/big")); });
    // Declared after bigReply, so it is destroyed first and releases the server before the
    // std::async future's destructor waits for the transfer. Without it, an ASSERT returning early
    // would leave that wait stuck on the held body.
    const testing::ReleasedOnExit releasedOnExit(bigServer);
    const auto deadline = Clock::now() + 20s;
    while (budgeted.bytesInFlight() < 8 * MiB && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_GE(budgeted.bytesInFlight(), 8 * MiB);

    // Meanwhile a reply of a few mebibytes from another server would pass the budget: it fails,
    // and says why. An ordinary small reply still comes through.
    StreamingLoopbackServer otherServer(streamedBody(3 * MiB, true));
    // A 3 MiB reply on top of the 8 MiB held would pass the budget, so it must fail as
    // inFlightBudget.
    auto failure = failureOf(budgeted, request(HttpMethod::get, otherServer.baseUrl() + "/other"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), TransportFailureKind::inFlightBudget) << failure->what();
    EXPECT_STREQ(failure->what(), "the replies being received at once would hold more than 4 MiB in all");
    server.setFallback(ScriptedReply::json(200, R"({"ok": true})"));
    // A small reply fits within the share a reply is granted regardless of the others, so it still
    // succeeds while the big one is held.
    EXPECT_EQ(budgeted.send(request(HttpMethod::get, server.url("/small"))).body, R"({"ok": true})");

    // The big one, alone, is read whole although it passes the budget; then everything held
    // is given back, and the other reply fits.
    bigServer.release();
    // The reply returned by get() is a temporary destroyed at the end of this statement. Its share
    // is therefore given back before bytesInFlight is read on the next.
    EXPECT_EQ(bigReply.get().body.size(), 8 * MiB);
    EXPECT_EQ(budgeted.bytesInFlight(), 0u);
    // With nothing else held, the 3 MiB reply that failed before now fits, and its charge is gone
    // once its temporary is.
    EXPECT_EQ(budgeted.send(request(HttpMethod::get, otherServer.baseUrl() + "/other")).body.size(), 3 * MiB);
    EXPECT_EQ(budgeted.bytesInFlight(), 0u);
}

// A reply received whole keeps its share of the budget until its last copy is gone, and
// what its reader makes of it counts too: past the budget while another reply holds memory,
// the reader's charge fails as a transfer would.
TEST_F(HttpClientWire, AReplyHoldsItsShareUntilItIsGoneAndWhatIsMadeOfItCounts) {
    // Every reply from the fallback is 100 KiB of 'x'.
    CurlHttpClient budgeted(4 * MiB);
    server.setFallback(ScriptedReply::text(200, std::string(100 * 1024, 'x')));
    {
        // A reply received whole stays charged while this object lives.
        const HttpReply first = budgeted.send(request(HttpMethod::get, server.url("/first")));
        EXPECT_GE(budgeted.bytesInFlight(), first.body.size());
        // Alone, it may always go past the budget.
        first.hold(5 * MiB);
        EXPECT_GE(budgeted.bytesInFlight(), 5 * MiB);
        {
            // The copy must keep the share alive after `first` alone would have released it.
            const HttpReply copy = first;
            const HttpReply second = budgeted.send(request(HttpMethod::get, server.url("/second")));
            // Its first mebibyte is granted whatever the others hold; beyond it, nothing.
            second.hold(512 * 1024);
            try {
                // Past that first mebibyte while `first` still holds memory, so it must throw with
                // the same kind and message a transfer would.
                second.hold(MiB);
                ADD_FAILURE() << "held past the budget";
            } catch (const TransportFailure& failure) {
                EXPECT_EQ(failure.kind(), TransportFailureKind::inFlightBudget);
                EXPECT_STREQ(failure.what(), "the replies being received at once would hold more than 4 MiB in all");
            }
        }
        // `copy` and `second` are gone, but `first` still holds its 5 MiB.
        EXPECT_GE(budgeted.bytesInFlight(), 5 * MiB);
    }
    // With the last copy of each reply destroyed, the budget is back to zero.
    EXPECT_EQ(budgeted.bytesInFlight(), 0u);
}

// 200 single bytes 50 ms apart need about 10 s. That steady rate clears the default floor, and the
// 5 s idle limit never trips, so only the 700 ms total limit ends it.
TEST_F(HttpClientWire, WholeRequestHasATimeLimit) {
    // Steady enough for the floor and the idle limit, but it would take 10 s.
    ScriptedReply steady = ScriptedReply::json(200, std::string(200, 'x'));
    steady.trickleChunk = 1;
    steady.trickleInterval = 50ms;
    server.enqueue(steady);
    HttpRequest r = request(HttpMethod::get, server.url("/steady"));
    r.idleTimeout = 5s;
    r.totalTimeout = 700ms;
    auto start = Clock::now();
    auto failure = failureOf(client, r);
    auto elapsed = Clock::now() - start;
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), TransportFailureKind::tookTooLong);
    EXPECT_STREQ(failure->what(), "the request took too long (no complete reply within 700 ms)");
    // The bounds allow scheduling slack around the 700 ms limit.
    EXPECT_GE(elapsed, 650ms);
    EXPECT_LT(elapsed, 8s);
}

// 400 bytes one per 100 ms would take about 40 s. The request runs on another thread so this one
// can stop it.
TEST_F(HttpClientWire, StopRequestEndsATrickleAtOnce) {
    ScriptedReply slow = ScriptedReply::json(200, std::string(400, 'x'));
    slow.trickleChunk = 1;
    slow.trickleInterval = 100ms;
    server.enqueue(slow);
    std::stop_source stop;
    HttpRequest r = request(HttpMethod::get, server.url("/slow"));
    r.cancellation = stop.get_token();
    auto pending = std::async(std::launch::async, [&] { return failureOf(client, r); });
    // Waits until the request has reached the server, so the stop interrupts a transfer under way
    // rather than one not yet sent.
    ASSERT_TRUE(server.waitForRequests(1, 5s));
    std::this_thread::sleep_for(300ms);  // a few bytes in
    auto stopped = Clock::now();
    stop.request_stop();
    auto failure = pending.get();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), TransportFailureKind::cancelled);
    // Cancellation must take effect within a second, not at the end of the trickle or of some
    // timeout.
    EXPECT_LT(Clock::now() - stopped, 1s);
}

// What a person reads when a request with the usual bounds fails on one of them.
TEST(TransportFailure, DescribesTheUsualBoundsPlainly) {
    // A default-constructed request supplies the usual bounds: 32 MiB, 60 bytes in 60 s and 10
    // min, per the messages. Sizes and durations print in the largest fitting unit, and a size of
    // 1 takes the singular "byte".
    const HttpRequest usual;
    EXPECT_STREQ(TransportFailure::replyTooLarge(usual.replyLimit).what(), "the reply is larger than 32 MiB");
    EXPECT_STREQ(TransportFailure::tooSlow(usual.slowBytes, usual.slowWindow).what(),
                 "the server is too slow (less than 60 bytes in 60 s)");
    EXPECT_STREQ(TransportFailure::tookTooLong(usual.totalTimeout).what(),
                 "the request took too long (no complete reply within 10 min)");
    EXPECT_STREQ(TransportFailure::replyTooLarge(1).what(), "the reply is larger than 1 byte");
}

// A peer that answers without an HTTP status line is a reply with isHttp false, status 0 and no
// body, not a thrown failure.
TEST_F(HttpClientWire, ReplyWithoutStatusLineIsNotHttp) {
    RawLoopbackServer raw("SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n");
    HttpReply reply = client.send(request(HttpMethod::get, raw.baseUrl() + "/v1/models"));
    EXPECT_FALSE(reply.isHttp);
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(reply.body, "");
}

// The reply delay of 20 s and the idle limit of 30 s both outlast the 10 s bound, so only the stop
// can end the request that quickly.
TEST_F(HttpClientWire, StopRequestCancelsAWaitingRequest) {
    ScriptedReply silent = ScriptedReply::json(200, "{}");
    silent.delay = 20s;
    server.enqueue(silent);
    std::stop_source stop;
    HttpRequest r = request(HttpMethod::post, server.url("/v1/chat/completions"), "{}");
    r.idleTimeout = 30s;
    r.cancellation = stop.get_token();
    auto start = Clock::now();
    auto pending = std::async(std::launch::async, [&] { return failureOf(client, r); });
    ASSERT_TRUE(server.waitForRequests(1, 5s));
    stop.request_stop();
    auto failure = pending.get();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), TransportFailureKind::cancelled);
    EXPECT_LT(Clock::now() - start, 10s);
}

// A token already stopped must fail as cancelled before any connection; the server sees no
// request.
TEST_F(HttpClientWire, StoppedTokenSendsNothing) {
    std::stop_source stop;
    stop.request_stop();
    HttpRequest r = request(HttpMethod::get, server.url("/v1/models"));
    r.cancellation = stop.get_token();
    auto failure = failureOf(client, r);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), TransportFailureKind::cancelled);
    EXPECT_EQ(server.requestCount(), 0u);
}

// The client was built by the fixture before setenv runs, yet the proxy is expected to be used.
// The environment must therefore be read when a request is sent, not when the client is
// constructed.
TEST_F(HttpClientWire, ProxyFromEnvironmentIsUsedExceptForLoopback) {
    LoopbackServer proxy;
    proxy.setFallback(ScriptedReply::json(200, "via proxy"));
    ::setenv("http_proxy", proxy.baseUrl().c_str(), 1);

    // 127.0.0.2 is not one of the exempt names, so the request goes to the proxy (which
    // is itself on loopback; nothing connects to 127.0.0.2).
    std::string elsewhere = "http://127.0.0.2:" + std::to_string(server.port()) + "/v1/models";
    HttpReply reply = client.send(request(HttpMethod::get, elsewhere));
    EXPECT_EQ(reply.body, "via proxy");
    ASSERT_EQ(proxy.requestCount(), 1u);
    // The proxy sees the absolute URL as the request target, as a request through an HTTP proxy
    // carries it.
    EXPECT_EQ(proxy.requests()[0].target, elsewhere);

    server.setFallback(ScriptedReply::json(200, "direct"));
    for (std::string host : {"127.0.0.1", "localhost", "LocalHost"}) {
        std::string url = "http://" + host + ":" + std::to_string(server.port()) + "/api/chat";
        EXPECT_EQ(client.send(request(HttpMethod::post, url, "{}")).body, "direct") << host;
    }
    EXPECT_EQ(proxy.requestCount(), 1u);
    EXPECT_EQ(server.requestCount(), 3u);
}

// Six threads share one client. Capturing i by value gives each thread its own path; everything
// else is captured by reference and outlives the futures, which are all joined below.
TEST_F(HttpClientWire, OneClientServesConcurrentRequests) {
    server.setFallback(ScriptedReply::json(200, "{}"));
    std::vector<std::future<int>> results;
    for (int i = 0; i < 6; ++i) {
        results.push_back(std::async(std::launch::async, [&, i] {
            return client.send(request(HttpMethod::post, server.url("/n/" + std::to_string(i)), "{}")).status;
        }));
    }
    for (auto& result : results) EXPECT_EQ(result.get(), 200);
    EXPECT_EQ(server.requestCount(), 6u);
}

// Repeated calls return the same shared CurlHttpClient. ScopedDefaultHttpClient swaps in a
// replacement for its lifetime and restores the previous one when it is destroyed.
TEST(DefaultHttpClient, IsSharedAndReplaceableForTests) {
    auto shared = defaultHttpClient();
    ASSERT_TRUE(shared);
    EXPECT_EQ(defaultHttpClient(), shared);
    EXPECT_TRUE(dynamic_cast<CurlHttpClient*>(shared.get()));
    {
        auto fake = std::make_shared<testing::FakeHttpClient>();
        ScopedDefaultHttpClient scope(fake);
        EXPECT_EQ(defaultHttpClient(), fake);
    }
    EXPECT_EQ(defaultHttpClient(), shared);
}

TEST(FakeHttpClient, RecordsRequestsAndReplaysTheScriptInOrder) {
    testing::FakeHttpClient fake;
    // The script is chained: a 200 reply, then a non-HTTP reply, then a thrown timeout. Each send
    // consumes the next entry.
    fake.reply(200, "first").replyNotHttp().fail(TransportFailure::timedOut(60s));
    HttpRequest r;
    r.method = HttpMethod::post;
    r.url = "https://api.example.com/v1/messages";
    r.headers = {{"x-api-key", ""}};
    r.body = "{}";

    EXPECT_EQ(fake.send(r).body, "first");
    EXPECT_FALSE(fake.send(r).isHttp);
    try {
        fake.send(r);
        ADD_FAILURE() << "expected a failure";
    } catch (const TransportFailure& failure) {
        EXPECT_EQ(failure.kind(), TransportFailureKind::timedOut);
        EXPECT_STREQ(failure.what(), "the request timed out (no progress for 60 s)");
    }
    // With the script used up, a further send throws rather than returning a reply.
    EXPECT_THROW(fake.send(r), TransportFailure);  // beyond the script
    // All four sends are recorded, including the two that threw.
    EXPECT_EQ(fake.requestCount(), 4u);
    // Looked up in different letter case from how it was set, so header lookup ignores case; the
    // empty value is kept.
    EXPECT_EQ(fake.lastRequest().header("X-API-KEY"), "");
    EXPECT_EQ(fake.lastRequest().body, "{}");
}

}  // namespace
}  // namespace velto
