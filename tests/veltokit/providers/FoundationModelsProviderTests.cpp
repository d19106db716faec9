#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/FakeOnDeviceModel.hpp"
#include "support/ProviderErrors.hpp"
#include "support/ScopedEnvironment.hpp"
#include "veltokit/providers/FoundationModelsProvider.hpp"
#include "veltokit/providers/OnDeviceModel.hpp"

namespace velto {
namespace {

using testing::FakeSystemLanguageModel;
using testing::providerErrorOf;
using Role = LLMMessage::Role;
using ondevice::Availability;
using ondevice::UnavailableReason;

class FoundationModels : public ::testing::Test {
protected:
    void SetUp() override { locale.set("LC_ALL", "en_US.UTF-8"); }

    FoundationModelsProvider provider() { return FoundationModelsProvider(model); }

    // Runs the messages and returns the one session they opened.
    FakeSystemLanguageModel::Session sessionFor(const std::vector<LLMMessage>& messages,
                                                const LLMRequestOptions& options = {}) {
        const std::size_t before = model->sessions().size();
        provider().run(messages, options);
        const auto sessions = model->sessions();
        EXPECT_EQ(sessions.size(), before + 1);
        EXPECT_EQ(sessions.back().exchanges.size(), 1u);
        return sessions.back();
    }

    testing::ScopedEnvironment locale;
    std::shared_ptr<FakeSystemLanguageModel> model = std::make_shared<FakeSystemLanguageModel>();
};

TEST_F(FoundationModels, InstructionsAndPromptFromTheRoles) {
    struct Case {
        const char* what;
        std::vector<LLMMessage> messages;
        std::optional<std::string> instructions;
        std::string prompt;
    };
    const std::vector<Case> cases{
        {"system and user", {{Role::system, "S"}, {Role::user, "U"}}, "S", "U"},
        {"developer and assistant only", {{Role::developer, "D"}, {Role::assistant, "A"}}, "D", "D\n\nA"},
        {"empty user falls back to every content", {{Role::user, ""}, {Role::system, "S"}}, "S", "\n\nS"},
        {"users joined, assistant left out", {{Role::user, "U1"}, {Role::assistant, "A"}, {Role::user, "U2"}},
         std::nullopt, "U1\n\nU2"},
        {"system and developer joined untrimmed", {{Role::system, " S "}, {Role::developer, "D\n"}, {Role::user, "U"}},
         " S \n\nD\n", "U"},
        {"one empty system message gives no instructions", {{Role::system, ""}, {Role::user, "U"}}, std::nullopt, "U"},
        {"only empty contents", {{Role::user, ""}}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const auto session = sessionFor(c.messages);
        EXPECT_EQ(session.instructions, c.instructions) << c.what;
        EXPECT_EQ(session.exchanges[0].prompt, c.prompt) << c.what;
    }
}

TEST_F(FoundationModels, OnlyTemperatureAndTokenLimitReachTheModel) {
    model->reply("  generated \n");
    LLMRequestOptions options;
    options.model = "gpt-4o";
    options.temperature = 0.3;
    options.maxTokens = 128;
    options.responseFormat = LLMResponseFormat::jsonObject();
    const LLMResponse response = provider().run({{Role::user, "U"}}, options);
    EXPECT_EQ(response, (LLMResponse{"  generated \n", "apple-intelligence", std::nullopt}));
    EXPECT_FALSE(response.usage.has_value());
    EXPECT_EQ(model->sessions().back().exchanges[0].options, (ondevice::GenerationOptions{0.3, 128}));

    model->reply("");
    EXPECT_EQ(provider().run({{Role::user, "U"}}, {}), (LLMResponse{"", "apple-intelligence", std::nullopt}));
    EXPECT_EQ(model->sessions().back().exchanges[0].options, ondevice::GenerationOptions{});
    EXPECT_EQ(provider().name(), "apple-intelligence");
}

TEST_F(FoundationModels, EmptyMessagesFailBeforeAnythingIsAsked) {
    auto error = providerErrorOf([&] { provider().run({}, {}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(), "Invalid provider response: No messages provided");
    EXPECT_EQ(model->availabilityChecks(), 0u);
    EXPECT_TRUE(model->sessions().empty());
}

TEST_F(FoundationModels, UnavailableModelNamesTheReason) {
    struct Case {
        UnavailableReason reason;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {UnavailableReason::deviceNotEligible, "Apple Intelligence unavailable: Device not eligible"},
             {UnavailableReason::appleIntelligenceNotEnabled, "Apple Intelligence unavailable: Apple Intelligence not enabled"},
             {UnavailableReason::modelNotReady, "Apple Intelligence unavailable: Model not ready"},
             {UnavailableReason::other, "Apple Intelligence unavailable: Unknown reason"},
         }) {
        model->scriptAvailability({Availability::unavailable(c.reason)});
        auto error = providerErrorOf([&] { provider().run({{Role::user, "U"}}, {}); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, LLMProviderError::apiError(c.message));
    }
    EXPECT_TRUE(model->sessions().empty());
}

TEST_F(FoundationModels, ModelThatBecomesReadyLaterWorksWithoutRebuilding) {
    model->scriptAvailability({Availability::unavailable(UnavailableReason::modelNotReady), Availability::ready()})
        .reply("now");
    const FoundationModelsProvider shared = provider();
    auto error = providerErrorOf([&] { shared.run({{Role::user, "U"}}, {}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->detail(), "Apple Intelligence unavailable: Model not ready");
    EXPECT_EQ(shared.run({{Role::user, "U"}}, {}).content, "now");
    EXPECT_EQ(model->availabilityChecks(), 2u);
}

TEST_F(FoundationModels, UnsupportedLocaleIsNamedInPlatformForm) {
    model->supportOnlyLocales({"en_US"});
    EXPECT_NO_THROW(provider().run({{Role::user, "U"}}, {}));

    locale.set("LC_ALL", "de_DE.UTF-8");
    auto error = providerErrorOf([&] { provider().run({{Role::user, "U"}}, {}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, LLMProviderError::apiError("Apple Intelligence does not support locale de_DE"));
    EXPECT_EQ(model->localesAsked(), (std::vector<std::string>{"en_US", "de_DE"}));
    EXPECT_EQ(model->sessions().size(), 1u);
}

TEST_F(FoundationModels, GenerationErrorsPassThroughUnchanged) {
    struct GuardrailViolation : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    model->respond([](const std::string&, const ondevice::GenerationOptions&) -> std::string {
        throw GuardrailViolation("unsafe content");
    });
    EXPECT_THROW(provider().run({{Role::user, "U"}}, {}), GuardrailViolation);

    model->respond([](const std::string&, const ondevice::GenerationOptions&) -> std::string {
        throw LLMProviderError::apiError("from the model");
    });
    auto error = providerErrorOf([&] { provider().run({{Role::user, "U"}}, {}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, LLMProviderError::apiError("from the model"));
}

TEST(OnDeviceModel, LinuxHasNoOnDeviceModel) {
    EXPECT_FALSE(ondevice::onDeviceModelOSSupported());
    const auto model = ondevice::makeSystemLanguageModel(ondevice::UseCase::general, ondevice::Guardrails::default_);
    EXPECT_EQ(model->availability(), Availability::unavailable(UnavailableReason::deviceNotEligible));
    EXPECT_FALSE(model->supportsLocale("en_US"));
    EXPECT_FALSE(ondevice::onDeviceModelUsableNow());

    auto error = providerErrorOf([] { FoundationModelsProvider().run({{Role::user, "U"}}, {}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(), "Provider error: Apple Intelligence unavailable: Device not eligible");
}

TEST(OnDeviceModel, PlatformCanBeReplacedForTheCallersTests) {
    auto fake = std::make_shared<FakeSystemLanguageModel>();
    fake->reply("on device");
    {
        ondevice::ScopedOnDevicePlatform platform(true, [fake](ondevice::UseCase, ondevice::Guardrails) { return fake; });
        EXPECT_TRUE(ondevice::onDeviceModelOSSupported());
        EXPECT_EQ(FoundationModelsProvider().run({{Role::user, "U"}}, {}).content, "on device");
    }
    EXPECT_FALSE(ondevice::onDeviceModelOSSupported());
    EXPECT_EQ(ondevice::makeSystemLanguageModel(ondevice::UseCase::general, ondevice::Guardrails::default_)->availability(),
              Availability::unavailable(UnavailableReason::deviceNotEligible));
}

}  // namespace
}  // namespace velto
