#pragma once

#include "veltokit/foundation/HttpClient.hpp"

namespace velto {

// HttpClient on libcurl. Speaks http and https only and follows no redirect. Proxies
// come from the environment (http_proxy, https_proxy, all_proxy, no_proxy) except for
// requests to 127.0.0.1, localhost and [::1], which always go direct. A reply that does
// not start with an HTTP status line is reported as not HTTP. The request's bounds are
// checked at least every 100 ms, and a stop request wakes the transfer at once. Stateless:
// one object serves any number of threads.
class CurlHttpClient : public HttpClient {
public:
    HttpReply send(const HttpRequest& request) override;
};

}  // namespace velto
