#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/FakeHttpClient.hpp"
#include "support/FakeOnDeviceModel.hpp"
#include "support/LoopbackServer.hpp"
#include "support/ScopedEnvironment.hpp"
#include "veltokit/diagnostics/DoctorProvider.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/providers/OnDeviceModel.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpClient;
using testing::LoopbackServer;
using testing::ScriptedReply;
using Env = std::map<std::string, std::string>;
using S = DoctorCheckStatus;

// A platform on which the on-device model answers as the fake says.
ondevice::SystemLanguageModelFactory modelFactory(std::shared_ptr<testing::FakeSystemLanguageModel> model) {
    return [model](ondevice::UseCase, ondevice::Guardrails) { return model; };
}

ondevice::SystemLanguageModelFactory modelFactory(ondevice::Availability availability, bool supportsLocale = true) {
    auto model = std::make_shared<testing::FakeSystemLanguageModel>();
    model->scriptAvailability({availability});
    if (!supportsLocale) model->supportOnlyLocales({});
    return modelFactory(model);
}

DoctorRequest requestFor(std::optional<std::string> provider, Env environment = {}) {
    DoctorRequest request;
    request.provider = std::move(provider);
    request.environment = std::move(environment);
    return request;
}

struct Row {
    DoctorProviderInfo info;
    std::vector<std::pair<S, std::string>> checks;  // resolution, credentials, availability
};

void expectRow(const ProviderResolution& resolution, const Row& row, const std::string& what) {
    EXPECT_EQ(resolution.providerInfo, row.info) << what;
    const DoctorCheckResult* checks[] = {&resolution.providerResolutionCheck, &resolution.providerCredentialsCheck,
                                         &resolution.appleAvailabilityCheck};
    const char* ids[] = {"provider_resolution", "provider_credentials", "apple_availability"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(*checks[i], (DoctorCheckResult{ids[i], row.checks[i].first, row.checks[i].second, std::nullopt}))
            << what;
    }
}

TEST(DoctorProviderResolution, FirstNonEmptyTrimsAndSkipsBlanks) {
    EXPECT_EQ(DoctorProvider::firstNonEmpty({std::nullopt, std::string(" \n\t"), std::string("  key \n"),
                                             std::string("other")}),
              "key");
    EXPECT_EQ(DoctorProvider::firstNonEmpty({std::nullopt, std::string("")}), std::nullopt);
    EXPECT_EQ(DoctorProvider::firstNonEmpty({}), std::nullopt);
}

TEST(DoctorProviderResolution, OnLinuxTheOnDeviceModelNeedsANewerSystem) {
    EXPECT_EQ(DoctorProvider::evaluateAppleAvailability(), (AppleAvailability{false, "requires macOS 26.0 or newer"}));
}

TEST(DoctorProviderResolution, PicksTheRowFromRequestThenEnvironmentThenDefault) {
    const std::string openAI = "https://api.openai.com";
    const std::string tooOld = "requires macOS 26.0 or newer";
    // Linux has no on-device model: auto is OpenAI, which is nothing to warn about.
    const std::string autoOnLinux = "Apple availability check not required: auto resolves to OpenAI on Linux.";
    struct Case {
        const char* what;
        DoctorRequest request;
        Row row;
    };
    const std::vector<Case> cases = {
        {"nothing anywhere", requestFor(std::nullopt),
         {{"openai", "openai", "default", "gpt-4o-mini", openAI},
          {{S::pass, "Provider resolved to OpenAI."},
           {S::fail, "OpenAI credentials are required but missing."},
           {S::pass, "Apple availability check not required for provider=openai."}}}},
        {"blank request, Auto in the environment", requestFor(std::string("  "), {{"VELTO_PROVIDER", "Auto"}, {"OPENAI_API_KEY", "k"}}),
         {{"auto", "openai", "env", "gpt-4o-mini", openAI},
          {{S::pass, "Provider resolved to OpenAI fallback via auto mode."},
           {S::pass, "OpenAI credentials are configured for auto fallback."},
           {S::pass, autoOnLinux}}}},
        {"auto without key", requestFor(std::string("auto")),
         {{"auto", "openai", "flag", "gpt-4o-mini", openAI},
          {{S::pass, "Provider resolved to OpenAI fallback via auto mode."},
           {S::fail, "OpenAI credentials are required for auto fallback but missing."},
           {S::pass, autoOnLinux}}}},
        {"mixed case openai", requestFor(std::string(" OpenAI "), {{"VELTO_OPENAI_API_KEY", "k"}}),
         {{"openai", "openai", "flag", "gpt-4o-mini", openAI},
          {{S::pass, "Provider resolved to OpenAI."},
           {S::pass, "OpenAI credentials are configured."},
           {S::pass, "Apple availability check not required for provider=openai."}}}},
        {"Foundation spelling", requestFor(std::string("Foundation"), {{"VELTO_OPENAI_MODEL", "gpt-x"}}),
         {{"apple", "apple", "flag", "apple-intelligence", ""},
          {{S::pass, "Provider resolved to Apple Intelligence."},
           {S::pass, "Credentials are not required for Apple Intelligence provider."},
           {S::fail, "Apple Intelligence is unavailable: " + tooOld}}}},
        {"apple-intelligence from the environment", requestFor(std::nullopt, {{"VELTO_PROVIDER", "apple-intelligence"}}),
         {{"apple", "apple", "env", "apple-intelligence", ""},
          {{S::pass, "Provider resolved to Apple Intelligence."},
           {S::pass, "Credentials are not required for Apple Intelligence provider."},
           {S::fail, "Apple Intelligence is unavailable: " + tooOld}}}},
        {"unknown name keeps its case", requestFor(std::string(" Gemini\n"), {{"OPENAI_API_KEY", "k"}}),
         {{"Gemini", "unknown", "flag", "", ""},
          {{S::fail, "Unknown provider 'Gemini'. Use openai, apple, or auto."},
           {S::fail, "Provider credentials check failed because provider resolution failed."},
           {S::warn, "Apple availability check skipped because provider resolution failed."}}}},
    };
    for (const Case& c : cases) {
        expectRow(DoctorProvider::resolveProvider(c.request, c.request.environment), c.row, c.what);
    }
}

TEST(DoctorProviderResolution, ReadsKeyModelAndBaseURLInOrder) {
    DoctorRequest request = requestFor(std::nullopt, {{"VELTO_OPENAI_API_KEY", " \t"},
                                                      {"OPENAI_API_KEY", " second "},
                                                      {"VELTO_OPENAI_MODEL", " gpt-env "},
                                                      {"VELTO_OPENAI_BASE_URL", " http://env.example/ "}});
    request.model = " ";
    auto resolution = DoctorProvider::resolveProvider(request, request.environment);
    EXPECT_EQ(resolution.apiKey, "second");
    EXPECT_EQ(resolution.providerInfo.model, "gpt-env");
    EXPECT_EQ(resolution.providerInfo.baseURL, "http://env.example/");

    request.apiKey = "first";
    request.model = " gpt-flag ";
    request.baseURL = "http://flag.example";
    resolution = DoctorProvider::resolveProvider(request, request.environment);
    EXPECT_EQ(resolution.apiKey, "first");
    EXPECT_EQ(resolution.providerInfo.model, "gpt-flag");
    EXPECT_EQ(resolution.providerInfo.baseURL, "http://flag.example");

    // The on-device rows take only the request's model, and carry no key.
    request.provider = "apple";
    resolution = DoctorProvider::resolveProvider(request, request.environment);
    EXPECT_EQ(resolution.providerInfo.model, "gpt-flag");
    EXPECT_EQ(resolution.apiKey, std::nullopt);
    request.model = std::nullopt;
    EXPECT_EQ(DoctorProvider::resolveProvider(request, request.environment).providerInfo.model, "apple-intelligence");
}

TEST(DoctorProviderResolution, NeverReadsTheProcessEnvironment) {
    testing::ScopedEnvironment process;
    process.set("VELTO_PROVIDER", "apple");
    process.set("OPENAI_API_KEY", "process-key");
    process.set("VELTO_OPENAI_MODEL", "process-model");
    const auto resolution = DoctorProvider::resolveProvider(requestFor(std::nullopt), {});
    EXPECT_EQ(resolution.providerInfo, (DoctorProviderInfo{"openai", "openai", "default", "gpt-4o-mini",
                                                           "https://api.openai.com"}));
    EXPECT_EQ(resolution.apiKey, std::nullopt);
}

TEST(DoctorProviderResolution, ReportsTheBaseURLWithoutCredentials) {
    struct Case {
        const char* baseURL;
        const char* reported;
    };
    for (const Case& c : {Case{" https://user:secret@proxy.example/v1 ", "https://proxy.example/v1"},
                          Case{"https://proxy.example/v1?key=secret", "https://proxy.example/v1"},
                          Case{"https://proxy.example/v1#token=secret", "https://proxy.example/v1"},
                          Case{"https://u:p@proxy.example:8443/v1/?api-key=s#f", "https://proxy.example:8443/v1/"}}) {
        DoctorRequest request = requestFor(std::string("auto"));
        request.baseURL = c.baseURL;
        const auto resolution = DoctorProvider::resolveProvider(request, request.environment);
        EXPECT_EQ(resolution.providerInfo.baseURL, c.reported) << c.baseURL;
        // The probe still goes to the address as given.
        EXPECT_EQ(resolution.probeBaseURL, text::trim(c.baseURL)) << c.baseURL;
    }
}

TEST(DoctorProviderResolution, FollowsTheOnDeviceModelsAvailability) {
    struct Case {
        const char* what;
        bool osSupported;
        ondevice::Availability availability;
        bool supportsLocale;
        AppleAvailability expected;
    };
    using R = ondevice::UnavailableReason;
    const std::vector<Case> cases = {
        {"ready", true, ondevice::Availability::ready(), true, {true, "available"}},
        {"locale", true, ondevice::Availability::ready(), false, {false, "current locale de_DE is unsupported"}},
        {"not eligible", true, ondevice::Availability::unavailable(R::deviceNotEligible), true, {false, "device not eligible"}},
        {"not enabled", true, ondevice::Availability::unavailable(R::appleIntelligenceNotEnabled), true,
         {false, "Apple Intelligence is not enabled"}},
        {"not ready", true, ondevice::Availability::unavailable(R::modelNotReady), true,
         {false, "Apple Intelligence model not ready"}},
        {"other", true, ondevice::Availability::unavailable(R::other), true, {false, "Apple Intelligence unavailable"}},
        {"old system", false, ondevice::Availability::ready(), true, {false, "requires macOS 26.0 or newer"}},
    };
    testing::ScopedEnvironment locale;
    locale.unset("LC_ALL");
    locale.unset("LC_MESSAGES");
    locale.set("LANG", "de_DE.UTF-8");
    for (const Case& c : cases) {
        ondevice::ScopedOnDevicePlatform platform(c.osSupported, modelFactory(c.availability, c.supportsLocale));
        EXPECT_EQ(DoctorProvider::evaluateAppleAvailability(), c.expected) << c.what;
    }

    auto model = std::make_shared<testing::FakeSystemLanguageModel>();
    ondevice::ScopedOnDevicePlatform platform(true, modelFactory(model));
    DoctorRequest request = requestFor(std::string("auto"), {{"OPENAI_API_KEY", "k"}});
    {
        // On a system that has the model, auto falling back to OpenAI is worth a warning.
        ondevice::ScopedOnDevicePlatform unavailable(
            true, modelFactory(ondevice::Availability::unavailable(ondevice::UnavailableReason::modelNotReady)));
        EXPECT_EQ(DoctorProvider::resolveProvider(request, request.environment).appleAvailabilityCheck,
                  (DoctorCheckResult{"apple_availability", S::warn,
                                     "Apple Intelligence unavailable in auto mode: Apple Intelligence model not ready",
                                     std::nullopt}));
    }
    request.model = "on-device";
    expectRow(DoctorProvider::resolveProvider(request, request.environment),
              {{"auto", "apple", "flag", "on-device", ""},
               {{S::pass, "Provider resolved to Apple Intelligence via auto mode."},
                {S::pass, "Credentials are not required when auto resolves to Apple Intelligence."},
                {S::pass, "Apple Intelligence is available for auto mode."}}},
              "auto, available");
    EXPECT_EQ(DoctorProvider::resolveProvider(request, request.environment).apiKey, std::nullopt);
    // Asked once per resolution, whatever the name.
    const std::size_t asked = model->availabilityChecks();
    DoctorProvider::resolveProvider(requestFor(std::string("openai")), {});
    DoctorProvider::resolveProvider(requestFor(std::string("gemini")), {});
    EXPECT_EQ(model->availabilityChecks(), asked + 2);
    request.provider = "apple";
    EXPECT_EQ(DoctorProvider::resolveProvider(request, request.environment).appleAvailabilityCheck,
              (DoctorCheckResult{"apple_availability", S::pass, "Apple Intelligence is available.", std::nullopt}));
}

ProviderResolution openAIResolution(std::string baseURL, std::optional<std::string> key = std::string("sk-test")) {
    DoctorRequest request = requestFor(std::string("openai"));
    request.baseURL = std::move(baseURL);
    request.apiKey = std::move(key);
    return DoctorProvider::resolveProvider(request, request.environment);
}

const char* const kUnsendableKey =
    "Provider probe failed: the API key given with --api-key holds a line break or another control character, so no "
    "request was sent.";

TEST(DoctorProviderProbe, SkipsOrRefusesWithoutSendingAnything) {
    auto client = std::make_shared<FakeHttpClient>();
    struct Case {
        const char* what;
        ProviderResolution resolution;
        DoctorCheckResult expected;
    };
    const std::vector<Case> cases = {
        {"apple", DoctorProvider::resolveProvider(requestFor(std::string("apple")), {}),
         {"provider_probe", S::pass, "Provider probe is not required for Apple Intelligence.",
          DoctorDetails{{"mode", "not_required"}}}},
        {"unknown", DoctorProvider::resolveProvider(requestFor(std::string("gemini")), {}),
         {"provider_probe", S::fail, "Provider probe could not run because provider resolution failed.", std::nullopt}},
        {"no key", openAIResolution("http://127.0.0.1:9", std::nullopt),
         {"provider_probe", S::fail, "Provider probe requires a valid OpenAI API key and base URL.", std::nullopt}},
        // The addresses a run refuses, refused in the same words.
        {"not a URL", openAIResolution("not a url"),
         {"provider_probe", S::fail,
          "Provider probe failed: Invalid base URL 'not a url'. Use an http or https URL with a host.", std::nullopt}},
        {"relative", openAIResolution("api.example.com/v1"),
         {"provider_probe", S::fail,
          "Provider probe failed: Invalid base URL 'api.example.com/v1'. Use an http or https URL with a host.",
          std::nullopt}},
        {"no host", openAIResolution("file:///etc/passwd"),
         {"provider_probe", S::fail,
          "Provider probe failed: Invalid base URL 'file:///etc/passwd'. Use an http or https URL with a host.",
          std::nullopt}},
        {"other scheme", openAIResolution("ftp://user:pw@files.example/?key=sk-x"),
         {"provider_probe", S::fail,
          "Provider probe failed: Invalid base URL 'ftp://files.example/'. Use an http or https URL with a host.",
          std::nullopt}},
        {"smuggled header", openAIResolution("https://api.example.com", std::string("sk-SENTINEL\r\nX-Injected: 1")),
         {"provider_probe", S::fail, kUnsendableKey, std::nullopt}},
        {"control character", openAIResolution("https://api.example.com", std::string("sk-\x1bSENTINEL")),
         {"provider_probe", S::fail, kUnsendableKey, std::nullopt}},
        {"line separator", openAIResolution("https://api.example.com", std::string("sk-SENTINEL\u2028x")),
         {"provider_probe", S::fail, kUnsendableKey, std::nullopt}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DoctorProvider::probeProvider(c.resolution, client), c.expected) << c.what;
    }
    EXPECT_EQ(client->requestCount(), 0u);
}

// The refusal names where the key came from, never the key.
TEST(DoctorProviderProbe, AnUnsendableKeyIsNamedByWhereItCameFrom) {
    auto client = std::make_shared<FakeHttpClient>();
    struct Case {
        std::optional<std::string> option;
        std::map<std::string, std::string> environment;
        std::string source;
    };
    const std::vector<Case> cases = {
        {"sk-\x1bSENTINEL", {{"VELTO_OPENAI_API_KEY", "sk-fine"}}, "given with --api-key"},
        {std::nullopt, {{"VELTO_OPENAI_API_KEY", "sk-\x1bSENTINEL"}, {"OPENAI_API_KEY", "sk-fine"}},
         "in VELTO_OPENAI_API_KEY"},
        {std::nullopt, {{"VELTO_OPENAI_API_KEY", "  "}, {"OPENAI_API_KEY", "sk-\x1bSENTINEL"}}, "in OPENAI_API_KEY"},
    };
    for (const Case& c : cases) {
        DoctorRequest request = requestFor(std::string("openai"));
        request.baseURL = "https://api.example.com";
        request.apiKey = c.option;
        const DoctorCheckResult result =
            DoctorProvider::probeProvider(DoctorProvider::resolveProvider(request, c.environment), client);
        EXPECT_EQ(result.message, "Provider probe failed: the API key " + c.source +
                                      " holds a line break or another control character, so no request was sent.")
            << c.source;
        EXPECT_EQ(result.message.find("SENTINEL"), std::string::npos);
    }
    EXPECT_EQ(client->requestCount(), 0u);
}

TEST(DoctorProviderProbe, MapsTransportFailuresAndNonHttpReplies) {
    auto client = std::make_shared<FakeHttpClient>();
    client->fail(TransportFailure(TransportFailureKind::cannotConnect, "Could not connect to server"));
    client->replyNotHttp();
    client->reply(299, R"({"object":"list","data":[{"id":"gpt-4o"}]})");
    client->reply(300, "");
    const auto resolution = openAIResolution("https://api.example.com");
    EXPECT_EQ(DoctorProvider::probeProvider(resolution, client).message,
              "Provider probe failed: Could not connect to server.");
    EXPECT_EQ(DoctorProvider::probeProvider(resolution, client).message, "Provider probe failed: non-HTTP response.");
    EXPECT_EQ(DoctorProvider::probeProvider(resolution, client).status, S::pass);
    EXPECT_EQ(DoctorProvider::probeProvider(resolution, client).message, "Provider probe failed with HTTP 300.");
    EXPECT_EQ(client->lastRequest().idleTimeout, 5000ms);
}

// A server that answers 200 with anything but the list of models (a web server's welcome page,
// a sign-in page, another service) fails every run: the probe says so, not that all is well.
TEST(DoctorProviderProbe, AReplyThatIsNotTheListOfModelsFails) {
    auto client = std::make_shared<FakeHttpClient>();
    struct Case {
        HttpReply reply;
        std::string what;  // what the reply is said to hold
    };
    const std::vector<Case> cases{
        {{true, 200,
          "<!DOCTYPE html>\n<html><head><title>Welcome to nginx!</title><style>body { width: 35em; }</style></head>"
          "<body><h1>Welcome to nginx!</h1></body></html>",
          {{"Content-Type", "text/html"}}},
         "a web page (Welcome to nginx! Welcome to nginx!)"},
        {{true, 200, "<html></html>"}, "a web page"},
        {{true, 200, "ok"}, "a body that is not JSON"},
        {{true, 204, ""}, "an empty body"},
        {{true, 200, R"({"models":[{"name":"llama3"}]})"}, "JSON without a \"data\" list"},
        {{true, 200, R"({"data":"none"})"}, "JSON without a \"data\" list"},
        {{true, 200, R"([{"id":"m"}])"}, "JSON without a \"data\" list"},
    };
    const auto resolution = openAIResolution("https://api.example.com");
    for (const Case& c : cases) {
        client->reply(c.reply);
        EXPECT_EQ(DoctorProvider::probeProvider(resolution, client),
                  (DoctorCheckResult{"provider_probe", S::fail,
                                     "Provider probe failed: GET /v1/models answered HTTP " + std::to_string(c.reply.status) +
                                         " with " + c.what + ", not the JSON list of models; check the base URL.",
                                     std::nullopt}))
            << c.reply.body;
    }
}

class DoctorProviderProbeWire : public ::testing::Test {
protected:
    testing::ProxyVariablesCleared noProxy;
    LoopbackServer server;
};

TEST_F(DoctorProviderProbeWire, SendsOneAuthenticatedGetOfTheModelList) {
    server.enqueue(ScriptedReply::json(200, R"({"data":[]})"));
    server.enqueue(ScriptedReply::json(200, R"({"object":"list","data":[{"id":"m","object":"model"}]})"));
    const auto check = DoctorProvider::probeProvider(openAIResolution(server.baseUrl()));
    EXPECT_EQ(check, (DoctorCheckResult{"provider_probe", S::pass, "Provider probe succeeded (GET /v1/models).",
                                        std::nullopt}));
    EXPECT_EQ(DoctorProvider::probeProvider(openAIResolution(server.baseUrl() + "/proxy/")).status, S::pass);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/v1/models");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[1].target, "/proxy/v1/models");
}

TEST_F(DoctorProviderProbeWire, ReportsARefusedKey) {
    server.enqueue(ScriptedReply::json(401, R"({"error":{"message":"Incorrect API key provided: sk-test"}})"));
    const auto check = DoctorProvider::probeProvider(openAIResolution(server.baseUrl()));
    EXPECT_EQ(check, (DoctorCheckResult{"provider_probe", S::fail, "Provider probe failed with HTTP 401.", std::nullopt}));
}

TEST_F(DoctorProviderProbeWire, GivesUpOnASilentServerAfterTheLimit) {
    ScriptedReply silent = ScriptedReply::json(200, "{}");
    silent.delay = 3000ms;
    server.enqueue(silent);
    const auto started = std::chrono::steady_clock::now();
    const auto check = DoctorProvider::probeProvider(openAIResolution(server.baseUrl()), nullptr, 200ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
    EXPECT_EQ(check.status, S::fail);
    EXPECT_EQ(check.message.rfind("Provider probe failed: ", 0), 0u) << check.message;
    EXPECT_EQ(check.message.back(), '.');
    EXPECT_EQ(check.message.find("sk-test"), std::string::npos);
}

TEST(DoctorProviderProbeWireRaw, GivesUpOnAReplyPastTheLimit) {
    testing::ProxyVariablesCleared noProxy;
    testing::StreamedReply bomb;
    bomb.headers = {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}};
    bomb.body = testing::gzippedRun(R"({"data":[{"id":")", 'm', std::uint64_t{1} << 30, R"("}]})");
    testing::StreamingLoopbackServer server(bomb);
    EXPECT_EQ(DoctorProvider::probeProvider(openAIResolution(server.baseUrl())),
              (DoctorCheckResult{"provider_probe", S::fail, "Provider probe failed: the reply is larger than 32 MiB.",
                                 std::nullopt}));
}

// A body that keeps coming, a few bytes at a time, is never idle: the probe's own bound ends it.
TEST(DoctorProviderProbeWireRaw, GivesUpOnATrickleWithinAFewTimesItsTimeOut) {
    testing::ProxyVariablesCleared noProxy;
    testing::StreamedReply trickle;
    trickle.headers = {{"Content-Type", "application/json"}};
    trickle.body = {{"{", 1}, {" ", 1000}, {"}", 1}};
    trickle.writeSize = 4;
    trickle.interval = 20ms;
    testing::StreamingLoopbackServer server(trickle);
    const auto started = std::chrono::steady_clock::now();
    const auto check = DoctorProvider::probeProvider(openAIResolution(server.baseUrl()), nullptr, 200ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3000ms);
    EXPECT_EQ(check.status, S::fail);
    EXPECT_NE(check.message.find("took too long"), std::string::npos) << check.message;
}

TEST(DoctorProviderProbeWireRaw, ReportsAPeerThatDoesNotSpeakHttp) {
    testing::ProxyVariablesCleared noProxy;
    testing::RawLoopbackServer raw("SSH-2.0-OpenSSH_9.2\r\n");
    EXPECT_EQ(DoctorProvider::probeProvider(openAIResolution(raw.baseUrl())).message,
              "Provider probe failed: non-HTTP response.");
    const auto refused = DoctorProvider::probeProvider(
        openAIResolution("http://127.0.0.1:" + std::to_string(testing::unusedLoopbackPort())));
    EXPECT_EQ(refused.message.rfind("Provider probe failed: ", 0), 0u) << refused.message;
}

}  // namespace
}  // namespace velto
