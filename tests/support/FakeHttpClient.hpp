#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "veltokit/foundation/HttpClient.hpp"

namespace velto::testing {

// An HttpClient for unit tests: records every request and answers each with the next
// scripted outcome (a reply, a failure, or a function of the request), in order. A
// request beyond the script fails with TransportFailure "no scripted reply". Safe to use
// from several threads.
class FakeHttpClient : public HttpClient {
public:
    using Responder = std::function<HttpReply(const HttpRequest&)>;

    FakeHttpClient& reply(HttpReply reply);
    FakeHttpClient& reply(int status, std::string body);
    FakeHttpClient& replyNotHttp();
    FakeHttpClient& fail(TransportFailure failure);
    // May throw whatever the test needs.
    FakeHttpClient& respond(Responder responder);

    HttpReply send(const HttpRequest& request) override;

    // Copies of the requests sent so far, in order (the stop tokens included).
    std::vector<HttpRequest> requests() const;
    std::size_t requestCount() const;
    // The latest request; fails the test when there is none.
    HttpRequest lastRequest() const;
    // Scripted outcomes not used yet.
    std::size_t pendingCount() const;

private:
    mutable std::mutex mutex_;
    std::deque<Responder> script_;
    std::vector<HttpRequest> requests_;
};

}  // namespace velto::testing
