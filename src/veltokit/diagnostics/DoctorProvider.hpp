#pragma once

// Which model provider a set-up would use, where its settings come from, whether it can
// work, and an optional cheap authenticated request to the OpenAI service.

#include <chrono>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "veltokit/diagnostics/DoctorModels.hpp"
#include "veltokit/foundation/HttpClient.hpp"

namespace velto {

struct AppleAvailability {
    bool available = false;
    std::string reason;  // "available", or why not ("requires macOS 26.0 or newer", ...)

    friend bool operator==(const AppleAvailability&, const AppleAvailability&) = default;
};

struct ProviderResolution {
    // For the report and the pack: `baseURL` carries no user-info ("user:password@").
    DoctorProviderInfo providerInfo;
    DoctorCheckResult providerResolutionCheck;   // "provider_resolution"
    DoctorCheckResult providerCredentialsCheck;  // "provider_credentials"
    DoctorCheckResult appleAvailabilityCheck;    // "apple_availability"
    // Read only by the probe; never reported.
    std::optional<std::string> apiKey;
    // Where the key came from, to name in a refusal: "given with --api-key", "in OPENAI_API_KEY".
    std::string apiKeySource;
    std::string probeBaseURL;  // the service root as given, user-info included

    friend bool operator==(const ProviderResolution&, const ProviderResolution&) = default;
};

class DoctorProvider {
public:
    DoctorProvider() = delete;

    static constexpr std::chrono::milliseconds probeTimeout = std::chrono::seconds(5);

    // The first text that is not blank, trimmed; absent when there is none.
    static std::optional<std::string> firstNonEmpty(std::initializer_list<std::optional<std::string>> texts);

    // The on-device model's availability through the on-device model layer (on Linux
    // always (false, "requires macOS 26.0 or newer")).
    static AppleAvailability evaluateAppleAvailability();

    // Resolves from the request and `environment` (never the process environment):
    // provider name (request, VELTO_PROVIDER, "openai"), key (request, VELTO_OPENAI_API_KEY,
    // OPENAI_API_KEY), model (request, VELTO_OPENAI_MODEL, "gpt-4o-mini") and base URL
    // (request, VELTO_OPENAI_BASE_URL, the OpenAI default). Accepts openai, apple
    // (apple-intelligence, foundation) and auto in any letter case.
    static ProviderResolution resolveProvider(const DoctorRequest& request,
                                              const std::map<std::string, std::string>& environment);

    // The "provider_probe" check: for OpenAI one GET of <base>/v1/models with the key,
    // failing after `timeout` without progress. Never throws; sends nothing unless the
    // key and an http(s) base URL are present. `client` null means defaultHttpClient().
    static DoctorCheckResult probeProvider(const ProviderResolution& resolution,
                                           std::shared_ptr<HttpClient> client = nullptr,
                                           std::chrono::milliseconds timeout = probeTimeout);
};

}  // namespace velto
