/*
 * Every scripting call appends a responder to one queue; fixed replies and failures are wrapped as
 * responders, so all outcomes keep a single order. send() records the request, takes the oldest
 * responder under the lock, and runs it with the lock released.
 */
#include "support/FakeHttpClient.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace velto::testing {

FakeHttpClient& FakeHttpClient::reply(HttpReply reply) {
    return respond([reply = std::move(reply)](const HttpRequest&) { return reply; });
}

FakeHttpClient& FakeHttpClient::reply(int status, std::string body) {
    return reply(HttpReply{true, status, std::move(body)});
}

FakeHttpClient& FakeHttpClient::replyNotHttp() { return reply(HttpReply::notHttp()); }

FakeHttpClient& FakeHttpClient::fail(TransportFailure failure) {
    // The failure is captured by value and thrown from the responder; send() pops each responder,
    // so it runs once.
    return respond([failure = std::move(failure)](const HttpRequest&) -> HttpReply { throw failure; });
}

FakeHttpClient& FakeHttpClient::respond(Responder responder) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(responder));
    return *this;
}

HttpReply FakeHttpClient::send(const HttpRequest& request) {
    Responder next;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (script_.empty()) {
            // The request is recorded before this check, so an unscripted request still shows up
            // in requests() and requestCount().
            throw TransportFailure(TransportFailureKind::other, "no scripted reply");
        }
        next = std::move(script_.front());
        script_.pop_front();
    }
    // Runs outside the lock, so a responder that blocks or calls back into this client does not
    // deadlock.
    return next(request);
}

std::vector<HttpRequest> FakeHttpClient::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t FakeHttpClient::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

HttpRequest FakeHttpClient::lastRequest() const {
    std::lock_guard lock(mutex_);
    if (requests_.empty()) {
        ADD_FAILURE() << "FakeHttpClient: no request was sent";
        // Returns a default request after ADD_FAILURE, so the test carries on and reports the
        // failure rather than stopping here.
        return {};
    }
    return requests_.back();
}

std::size_t FakeHttpClient::pendingCount() const {
    std::lock_guard lock(mutex_);
    return script_.size();
}

}  // namespace velto::testing
