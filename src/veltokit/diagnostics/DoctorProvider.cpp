/*
 * Works out which model provider a doctor request resolves to, turns that into three checks, and
 * can optionally probe the OpenAI service. resolveProvider reads each setting from the request
 * first and then from the given variable map, using firstNonEmpty to skip blank values, and asks
 * evaluateAppleAvailability once. The ProviderResolution it returns carries the reported provider
 * info, the three checks, and the key and base URL as given, which only probeProvider reads.
 * probeProvider decides from the "resolved" text set by resolveProvider whether to send anything,
 * and sends at most one GET per call. Errors from the on-device layer and from the HTTP client are
 * caught and reported as check results.
 */
#include "veltokit/diagnostics/DoctorProvider.hpp"

#include <exception>
#include <utility>

#include "veltokit/foundation/Json.hpp"
#include "veltokit/foundation/Locale.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/foundation/Url.hpp"
#include "veltokit/providers/NetworkExchange.hpp"
#include "veltokit/providers/OnDeviceModel.hpp"
#include "veltokit/providers/OpenAIProvider.hpp"
#include "veltokit/providers/ProviderDefaults.hpp"
#include "veltokit/providers/ProviderName.hpp"

namespace velto {

namespace {

// A name missing from the map gives nullopt; a present but blank value is returned as is, for the
// callers to discard.
std::optional<std::string> lookup(const std::map<std::string, std::string>& environment, const char* name) {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

bool isNonBlank(const std::optional<std::string>& text) { return text && !text::isBlank(*text); }

// None of the provider checks carry details; the Apple case of the probe adds its details after
// building the check.
DoctorCheckResult providerCheck(const char* id, DoctorCheckStatus status, std::string message) {
    return DoctorCheckResult{id, status, std::move(message), std::nullopt};
}

DoctorCheckResult probeResult(DoctorCheckStatus status, std::string message) {
    return providerCheck("provider_probe", status, std::move(message));
}

// What a reply to GET /v1/models holds when it is not the service's list of models, {"data":
// [...]}: "a web page (<its first words>)", "a body that is not JSON", ...; none when it is.
std::optional<std::string> notAModelList(const HttpReply& reply) {
    // Markup is looked for only in a body that is valid UTF-8; an empty excerpt gives plain "a web
    // page" with no empty parentheses.
    if (text::isValidUtf8(reply.body) && looksLikeMarkup(reply)) {
        const std::string words = markupExcerpt(reply.body, 60);
        return words.empty() ? "a web page" : "a web page (" + words + ")";
    }
    using json::Shape;
    // An object with a required "data" array of objects; being static, the shape is built once, on
    // the first call.
    static const Shape shape = Shape::object({Shape::required("data", Shape::array(Shape::object({})))});
    json::Json list;
    try {
        list = json::parse(reply.body, shape);
    } catch (const json::DecodeError&) {
        // An empty body is named apart from any other text that parse turns away.
        return reply.body.empty() ? "an empty body" : "a body that is not JSON";
    }
    // Still checked after a parse that returns without error, so a missing or non-array "data" is
    // named too.
    if (!list.is_object() || !list.contains("data") || !list["data"].is_array()) return "JSON without a \"data\" list";
    return std::nullopt;
}

}  // namespace

// The list order is the precedence order: a blank earlier value falls through to a later one, and
// the trimmed text is returned, so " gpt-4o " gives "gpt-4o".
std::optional<std::string> DoctorProvider::firstNonEmpty(std::initializer_list<std::optional<std::string>> texts) {
    for (const auto& candidate : texts) {
        if (!candidate) continue;
        std::string trimmed = text::trim(*candidate);
        if (!trimmed.empty()) return trimmed;
    }
    return std::nullopt;
}

AppleAvailability DoctorProvider::evaluateAppleAvailability() {
    // Returns before any model is created where the system offers no on-device model.
    if (!ondevice::onDeviceModelOSSupported()) return {false, "requires macOS 26.0 or newer"};
    try {
        const auto model = ondevice::makeSystemLanguageModel(ondevice::UseCase::general, ondevice::Guardrails::default_);
        if (!model) return {false, "Apple Intelligence unavailable"};
        const ondevice::Availability availability = model->availability();
        if (availability.available) {
            const std::string locale = currentLocaleIdentifier();
            // A model that is available but does not support the current locale still counts as
            // unavailable, and the locale is named in the reason.
            if (model->supportsLocale(locale)) return {true, "available"};
            return {false, "current locale " + locale + " is unsupported"};
        }
        switch (availability.reason) {
            case ondevice::UnavailableReason::deviceNotEligible: return {false, "device not eligible"};
            case ondevice::UnavailableReason::appleIntelligenceNotEnabled:
                return {false, "Apple Intelligence is not enabled"};
            case ondevice::UnavailableReason::modelNotReady: return {false, "Apple Intelligence model not ready"};
            // Breaks out to the same generic reason used after a caught exception.
            case ondevice::UnavailableReason::other: break;
        }
    } catch (const std::exception&) {
        // The doctor reports problems, it never fails on them.
    }
    return {false, "Apple Intelligence unavailable"};
}

ProviderResolution DoctorProvider::resolveProvider(const DoctorRequest& request,
                                                   const std::map<std::string, std::string>& environment) {
    // Every lookup goes through the passed map, never the process environment.
    const auto variable = [&](const char* name) { return lookup(environment, name); };

    const std::optional<std::string> requested =
        firstNonEmpty({request.provider, variable(providerVariables::provider)});
    // Follows the same precedence as `requested`: a request provider of "  " with the variable set
    // to "apple" gives source "env".
    const std::string source = isNonBlank(request.provider)            ? "flag"
                               : isNonBlank(variable(providerVariables::provider)) ? "env"
                                                                        : "default";
    // Case matters only to the report: an unknown name is reported as written.
    const std::optional<ProviderName> name = providerName(requested.value_or("openai"));
    // Evaluated for every provider, even where the branch taken below ignores the result.
    const AppleAvailability apple = evaluateAppleAvailability();

    const std::optional<std::string> key =
        firstNonEmpty({request.apiKey, variable(providerVariables::openAIKey),
                       variable(providerVariables::openAIKeyFallback)});
    // Follows the key's precedence; with no key at all it names the fallback variable, but
    // apiKeySource is then never set.
    const std::string keySource = firstNonEmpty({request.apiKey}) ? "given with --api-key"
                                  : firstNonEmpty({variable(providerVariables::openAIKey)})
                                      ? std::string("in ") + providerVariables::openAIKey
                                      : std::string("in ") + providerVariables::openAIKeyFallback;
    const std::string openAIModel =
        firstNonEmpty({request.model, variable(providerVariables::openAIModel)})
            .value_or(std::string(providerDefaults::openAIModel));
    const std::string baseURL = firstNonEmpty({request.baseURL, variable(providerVariables::openAIBaseURL)})
                                    .value_or(OpenAIProvider::defaultBaseURL().text());
    // Only the request's model counts for Apple; the environment's model variable is ignored.
    const std::string appleModel =
        firstNonEmpty({request.model}).value_or(std::string(providerDefaults::onDeviceModelName));

    ProviderResolution resolution;
    DoctorProviderInfo& info = resolution.providerInfo;
    info.source = source;

    // Only this branch sets apiKey and probeBaseURL, so an Apple or unknown resolution leaves them
    // empty.
    const auto useOpenAI = [&](const char* requestedName) {
        info.requested = requestedName;
        info.resolved = "openai";
        info.model = openAIModel;
        // Credentials in the address (user info, a key in the query) stay out of reports and packs.
        info.baseURL = withoutUserInfoQueryOrFragment(baseURL);
        resolution.apiKey = key;
        if (key) resolution.apiKeySource = keySource;
        resolution.probeBaseURL = baseURL;
    };
    const auto useApple = [&](const char* requestedName) {
        info.requested = requestedName;
        info.resolved = "apple";
        info.model = appleModel;
        info.baseURL = "";
    };

    using S = DoctorCheckStatus;
    // An unknown name is nullopt, which matches none of the first four branches and reaches the
    // last.
    if (name == ProviderName::openai) {
        useOpenAI("openai");
        resolution.providerResolutionCheck = providerCheck("provider_resolution", S::pass, "Provider resolved to OpenAI.");
        resolution.providerCredentialsCheck =
            key ? providerCheck("provider_credentials", S::pass, "OpenAI credentials are configured.")
                : providerCheck("provider_credentials", S::fail, "OpenAI credentials are required but missing.");
        resolution.appleAvailabilityCheck =
            providerCheck("apple_availability", S::pass, "Apple availability check not required for provider=openai.");
    } else if (name == ProviderName::apple) {
        useApple("apple");
        resolution.providerResolutionCheck =
            providerCheck("provider_resolution", S::pass, "Provider resolved to Apple Intelligence.");
        resolution.providerCredentialsCheck =
            providerCheck("provider_credentials", S::pass, "Credentials are not required for Apple Intelligence provider.");
        resolution.appleAvailabilityCheck =
            apple.available ? providerCheck("apple_availability", S::pass, "Apple Intelligence is available.")
                            : providerCheck("apple_availability", S::fail, "Apple Intelligence is unavailable: " + apple.reason);
    } else if (name == ProviderName::auto_ && apple.available) {
        useApple("auto");
        resolution.providerResolutionCheck =
            providerCheck("provider_resolution", S::pass, "Provider resolved to Apple Intelligence via auto mode.");
        resolution.providerCredentialsCheck = providerCheck("provider_credentials", S::pass,
                                                    "Credentials are not required when auto resolves to Apple Intelligence.");
        resolution.appleAvailabilityCheck =
            providerCheck("apple_availability", S::pass, "Apple Intelligence is available for auto mode.");
    } else if (name == ProviderName::auto_) {
        useOpenAI("auto");
        resolution.providerResolutionCheck =
            providerCheck("provider_resolution", S::pass, "Provider resolved to OpenAI fallback via auto mode.");
        resolution.providerCredentialsCheck =
            key ? providerCheck("provider_credentials", S::pass, "OpenAI credentials are configured for auto fallback.")
                : providerCheck("provider_credentials", S::fail, "OpenAI credentials are required for auto fallback but missing.");
        // Where the system has no on-device model at all (Linux), auto always means OpenAI: nothing to
        // warn about or to change.
        resolution.appleAvailabilityCheck =
            ondevice::onDeviceModelOSSupported()
                ? providerCheck("apple_availability", S::warn, "Apple Intelligence unavailable in auto mode: " + apple.reason)
                : providerCheck("apple_availability", S::pass,
                        "Apple availability check not required: auto resolves to OpenAI on Linux.");
    } else {
        // An absent `requested` would have used "openai", which resolves to a known name, so here
        // `requested` always holds the caller's text.
        info.requested = *requested;  // as the caller wrote it, trimmed
        info.resolved = "unknown";
        info.model = "";
        info.baseURL = "";
        resolution.providerResolutionCheck = providerCheck("provider_resolution", S::fail,
                                                   "Unknown provider '" + *requested + "'. Use openai, apple, or auto.");
        resolution.providerCredentialsCheck = providerCheck("provider_credentials", S::fail,
                                                    "Provider credentials check failed because provider resolution failed.");
        resolution.appleAvailabilityCheck = providerCheck("apple_availability", S::warn,
                                                  "Apple availability check skipped because provider resolution failed.");
    }
    return resolution;
}

DoctorCheckResult DoctorProvider::probeProvider(const ProviderResolution& resolution,
                                                std::shared_ptr<HttpClient> client,
                                                std::chrono::milliseconds timeout) {
    using S = DoctorCheckStatus;
    // The dispatch uses the resolved text set by resolveProvider: "apple" passes without sending,
    // and anything other than "openai" fails.
    const std::string& resolved = resolution.providerInfo.resolved;
    if (resolved == "apple") {
        DoctorCheckResult result = probeResult(S::pass, "Provider probe is not required for Apple Intelligence.");
        // The "not_required" mode sets this pass apart from a probe that was actually sent.
        result.details = DoctorDetails{{"mode", "not_required"}};
        return result;
    }
    if (resolved != "openai") {
        return probeResult(S::fail, "Provider probe could not run because provider resolution failed.");
    }

    // The key is trimmed again, so a resolution holding only a blank key is refused here.
    const auto key = firstNonEmpty({resolution.apiKey});
    if (!key) return probeResult(S::fail, "Provider probe requires a valid OpenAI API key and base URL.");
    // The same rule as a run's: an address a run refuses is refused here too, and said so.
    const std::optional<Url> base = serviceRoot(resolution.probeBaseURL);
    // Ends the probe before any request when serviceRoot gives no address.
    if (!base) return probeResult(S::fail, "Provider probe failed: " + invalidBaseURLMessage(resolution.probeBaseURL));

    // A pasted key with a stray line break or control character never goes into a header.
    if (text::hasControlCharacterOrLineBreak(*key)) {
        return probeResult(S::fail, "Provider probe failed: the API key " + resolution.apiKeySource +
                                        " holds a line break or another control character, so no request was sent.");
    }

    HttpRequest request;
    request.method = HttpMethod::get;
    // The path is appended to the service root, giving <root>/v1/models.
    request.url = base->appendingPath("v1/models").text();
    request.headers = {{"Authorization", "Bearer " + *key}, {"Accept", "application/json"}};
    request.idleTimeout = timeout;
    // A probe answers whether the service is there: a server that keeps sending a little,
    // never quite stopping, must not hold the doctor for the ten minutes a run may take.
    request.totalTimeout = timeout * 6;

    HttpReply reply;
    try {
        // The default client is made inside the try, so a failure to make it is reported like any
        // failure to send.
        if (!client) client = defaultHttpClient();
        reply = client->send(request);
    } catch (const std::exception& error) {
        // A transport's words may quote what was sent: never the key.
        return probeResult(S::fail, "Provider probe failed: " + text::redactingSecretInQuote(error.what(), *key) + ".");
    }
    // A reply that is not HTTP is reported as such, whatever its status holds.
    if (!reply.isHttp) return probeResult(S::fail, "Provider probe failed: non-HTTP response.");
    // Only a 2xx reply can pass, and only with a model list; any other status, such as 401, gives
    // "Provider probe failed with HTTP 401.".
    if (reply.status >= 200 && reply.status <= 299) {
        // A web server's welcome page, a sign-in page or another service also answer 200: only
        // the list of models a run's service gives says that runs will find it there.
        if (auto notModels = notAModelList(reply)) {
            return probeResult(S::fail, "Provider probe failed: GET /v1/models answered HTTP " +
                                            std::to_string(reply.status) + " with " + *notModels +
                                            ", not the JSON list of models; check the base URL.");
        }
        return probeResult(S::pass, "Provider probe succeeded (GET /v1/models).");
    }
    return probeResult(S::fail, "Provider probe failed with HTTP " + std::to_string(reply.status) + ".");
}

}  // namespace velto
