#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "veltokit/foundation/HttpClient.hpp"
#include "veltokit/foundation/Url.hpp"
#include "veltokit/providers/LLMProvider.hpp"
#include "veltokit/providers/NetworkEndpoint.hpp"

namespace velto {

// An Ollama server's chat endpoint: POST <root>/api/chat, no credentials, no streaming.
class OllamaProvider : public LLMProvider {
public:
    // Callers pass defaultHttpClient() as the session (nullptr means the same).
    OllamaProvider(Url baseURL, std::shared_ptr<HttpClient> session,
                   std::chrono::milliseconds idleTimeout = providerIdleTimeout);

    // "http://127.0.0.1:11434" (requests to loopback never go through a proxy).
    static const Url& defaultBaseURL();

    std::string name() const override { return "ollama"; }
    const Url& baseURL() const noexcept { return endpoint_.baseURL; }
    const std::shared_ptr<HttpClient>& session() const noexcept { return endpoint_.session; }

    LLMResponse run(const std::vector<LLMMessage>& messages, const LLMRequestOptions& options,
                    std::stop_token cancellation = {}) const override;

private:
    NetworkEndpoint endpoint_;
};

}  // namespace velto
