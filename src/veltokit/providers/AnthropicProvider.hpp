#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "veltokit/foundation/HttpClient.hpp"
#include "veltokit/foundation/Url.hpp"
#include "veltokit/providers/LLMProvider.hpp"
#include "veltokit/providers/NetworkEndpoint.hpp"

namespace velto {

// The Anthropic messages service: POST <root>/v1/messages with "x-api-key" and
// "anthropic-version". System and developer messages become the top-level system text;
// the response format is not used.
class AnthropicProvider : public LLMProvider {
public:
    // The key is sent unchanged (an empty key as an empty header); one holding a line break
    // or another control character fails the run with an apiError before anything is sent
    // (callers that know where the key comes from refuse it first, naming that). Callers pass
    // defaultHttpClient() as the session (nullptr means the same).
    AnthropicProvider(std::string apiKey, Url baseURL, std::shared_ptr<HttpClient> session,
                      std::chrono::milliseconds idleTimeout = providerIdleTimeout);

    // "https://api.anthropic.com"
    static const Url& defaultBaseURL();

    std::string name() const override { return "anthropic"; }
    const std::string& apiKey() const noexcept { return apiKey_; }
    const Url& baseURL() const noexcept { return endpoint_.baseURL; }
    const std::shared_ptr<HttpClient>& session() const noexcept { return endpoint_.session; }

    LLMResponse run(const std::vector<LLMMessage>& messages, const LLMRequestOptions& options,
                    std::stop_token cancellation = {}) const override;

private:
    std::string apiKey_;
    NetworkEndpoint endpoint_;
};

}  // namespace velto
