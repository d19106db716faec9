#pragma once

#include <cstddef>
#include <memory>

#include "veltokit/foundation/HttpClient.hpp"

namespace velto {

// What the replies one client is receiving may hold in memory at once, unless it is told
// otherwise: room for a few whole replies of the default limit.
inline constexpr std::size_t defaultInFlightBudget = 4 * defaultReplyLimit;

// HttpClient on libcurl. Speaks http and https only and follows no redirect. Proxies
// come from the environment (http_proxy, https_proxy, all_proxy, no_proxy) except for
// requests to 127.0.0.1, localhost and [::1], which always go direct. A reply that does
// not start with an HTTP status line is reported as not HTTP. The request's bounds are
// checked at least every 100 ms, and a stop request wakes the transfer at once; every byte
// that arrives, a header's included, counts as progress. One object serves any number of
// threads.
//
// The replies its transfers are receiving share one memory budget: a transfer whose reply
// would take the memory they hold together past it fails with an inFlightBudget failure,
// unless it is the only one holding any, so a single reply of a request's whole limit can
// always be read. A reply received whole keeps its share until the last copy of it is gone,
// and what its reader makes of it (HttpReply::hold) is counted too, by the same rule.
class CurlHttpClient : public HttpClient {
public:
    explicit CurlHttpClient(std::size_t inFlightBudget = defaultInFlightBudget);

    HttpReply send(const HttpRequest& request) override;

    // What the replies being received hold now.
    std::size_t bytesInFlight() const;

    struct Budget;

private:
    std::shared_ptr<Budget> budget_;
};

}  // namespace velto
