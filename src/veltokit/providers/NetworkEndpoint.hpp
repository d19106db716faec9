#pragma once

#include <chrono>
#include <memory>

#include "veltokit/foundation/HttpClient.hpp"
#include "veltokit/foundation/Url.hpp"

namespace velto {

// How long a network provider's request may wait without progress.
inline constexpr std::chrono::milliseconds providerIdleTimeout = std::chrono::seconds(60);

// What a network provider holds besides its key: the service root, the client the
// request goes through, and the idle time-out (shorter only in tests).
struct NetworkEndpoint {
    Url baseURL;
    std::shared_ptr<HttpClient> session;
    std::chrono::milliseconds idleTimeout = providerIdleTimeout;
};

}  // namespace velto
