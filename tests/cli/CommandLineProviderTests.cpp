// makeProvider: which provider the options and the environment choose, which key, model
// and service root it gets, and the errors on the way.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandErrors.hpp"
#include "cli/CommandLineProvider.hpp"
#include "support/FakeOnDeviceModel.hpp"
#include "support/ScopedEnvironment.hpp"
#include "veltokit/providers/OpenAIProvider.hpp"

namespace velto::cli {
namespace {

using velto::testing::FakeSystemLanguageModel;
using velto::testing::ScopedEnvironment;

// Every variable the provider choice reads. SetUp clears them through the fixture's
// ScopedEnvironment so the host's settings cannot change the results.
const char* const providerVariables[] = {"VELTO_PROVIDER", "VELTO_OPENAI_API_KEY", "OPENAI_API_KEY",
                                         "VELTO_OPENAI_MODEL", "VELTO_OPENAI_BASE_URL"};

class CommandLineProvider : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : providerVariables) {
            environment_.unset(name);
        }
    }

    // Fills in a key so that the OpenAI branch gets past its first check.
    static ProviderOptions withKey(ProviderOptions options = {}) {
        // Any key that is not empty gets the OpenAI branch past its missing-key error.
        options.apiKey = "sk-test";
        return options;
    }

    static const OpenAIProvider& openAI(const ConfiguredProvider& configured) {
        // If another provider was chosen, the cast gives null. The throw then names the chosen
        // provider instead of dereferencing null.
        auto* provider = dynamic_cast<const OpenAIProvider*>(configured.provider.get());
        if (provider == nullptr) {
            throw std::runtime_error("not the OpenAI provider: " + configured.provider->name());
        }
        return *provider;
    }

    // Returns the text of a ValidationError, or a marker string when makeProvider succeeds. Any
    // other exception propagates and fails the test.
    static std::string validationMessage(const ProviderOptions& options) {
        try {
            makeProvider(options);
        } catch (const ValidationError& error) {
            return error.what();
        }
        return "(no validation error)";
    }

    ScopedEnvironment environment_;
};

TEST_F(CommandLineProvider, ChoosesTheProviderByName) {
    struct Case {
        std::optional<std::string> option;
        std::optional<std::string> variable;
        std::string expected;  // provider name, or the validation message
    };
    // Names are matched after lowercasing but without trimming: " OpenAI" comes back as ' openai'.
    // An empty VELTO_PROVIDER is an unknown name, not the default. "APPLE-Intelligence" and
    // "foundation" are accepted as Apple names, which fail on this system.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, "openai"},
        {"OpenAI", std::nullopt, "openai"},
        {"auto", std::nullopt, "openai"},  // no on-device model on this system
        {std::nullopt, "AUTO", "openai"},
        {"openai", "bogus", "openai"},  // the option wins over the variable
        {std::nullopt, "", "Unknown provider ''. Use openai, apple, or auto."},
        {" OpenAI", std::nullopt, "Unknown provider ' openai'. Use openai, apple, or auto."},
        {"Anthropic", std::nullopt, "Unknown provider 'anthropic'. Use openai, apple, or auto."},
        {"apple", std::nullopt, "Apple Intelligence provider requires macOS 26.0 or newer."},
        {"APPLE-Intelligence", std::nullopt, "Apple Intelligence provider requires macOS 26.0 or newer."},
        {std::nullopt, "foundation", "Apple Intelligence provider requires macOS 26.0 or newer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option.value_or("(no option)") + " / " + c.variable.value_or("(unset)"));
        // Each case sets VELTO_PROVIDER from `variable`, or clears it when the case has none.
        environment_.assign("VELTO_PROVIDER", c.variable);
        // A key is always supplied, so the only errors left are provider-choice errors.
        ProviderOptions options = withKey();
        options.provider = c.option;
        // "openai" marks a case that must succeed; any other text is the expected validation
        // message.
        if (c.expected == "openai") {
            EXPECT_EQ(makeProvider(options).provider->name(), "openai");
        } else {
            EXPECT_EQ(validationMessage(options), c.expected);
        }
    }
}

TEST_F(CommandLineProvider, TakesTheFirstKeyThatIsPresent) {
    struct Case {
        std::optional<std::string> option;
        std::optional<std::string> veltoVariable;
        std::optional<std::string> openAIVariable;
        std::optional<std::string> expected;  // absent: the missing-key error
    };
    // Search order is --api-key, then VELTO_OPENAI_API_KEY, then OPENAI_API_KEY. The first source
    // that is set decides, even when it is empty, and an empty key is treated as missing; a key of
    // blanks is kept as given.
    const std::vector<Case> cases = {
        {"sk-option", "sk-velto", "sk-openai", "sk-option"},
        {std::nullopt, "sk-velto", "sk-openai", "sk-velto"},
        {std::nullopt, std::nullopt, "sk-openai", "sk-openai"},
        {std::nullopt, "", "sk-openai", std::nullopt},  // an empty variable hides the next one
        {"", "sk-velto", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"   ", std::nullopt, std::nullopt, "   "},  // blanks are a key
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option.value_or("-") + " / " + c.veltoVariable.value_or("-") + " / " +
                     c.openAIVariable.value_or("-"));
        environment_.assign("VELTO_OPENAI_API_KEY", c.veltoVariable);
        environment_.assign("OPENAI_API_KEY", c.openAIVariable);
        ProviderOptions options;
        options.apiKey = c.option;
        if (c.expected) {
            EXPECT_EQ(openAI(makeProvider(options)).apiKey(), *c.expected);
        } else {
            try {
                makeProvider(options);
                ADD_FAILURE() << "no error";
            } catch (const LLMProviderError& error) {
                // A missing key is an LLMProviderError of kind missingAPIKey, not a
                // ValidationError.
                EXPECT_EQ(error.kind(), LLMProviderErrorKind::missingAPIKey);
                EXPECT_STREQ(error.what(), "Missing API key. Set OPENAI_API_KEY or pass --api-key.");
            }
        }
    }
}

// A key that cannot go into a header is a setting to mend: the error says which option or
// variable it came from, and never what it holds.
TEST_F(CommandLineProvider, RefusesAKeyThatCannotBeSentNamingWhereItCameFrom) {
    // `from` is the phrase naming the source; the message must carry it and never the key.
    struct Case {
        std::optional<std::string> option;
        std::optional<std::string> veltoVariable;
        std::optional<std::string> openAIVariable;
        std::string from;
    };
    // The rejected keys hold a newline, a CR LF followed by a header line, a leading tab, and the
    // UTF-8 bytes of U+2028. Since the option outranks both variables, the source named is the
    // first one that is present.
    const std::vector<Case> cases = {
        {"sk-SENTINEL\n", "sk-velto", "sk-openai", "given with --api-key"},
        {std::nullopt, "sk-SENTINEL\r\nX-Injected: 1", "sk-openai", "in VELTO_OPENAI_API_KEY"},
        {std::nullopt, std::nullopt, "\tsk-SENTINEL", "in OPENAI_API_KEY"},
        {std::nullopt, std::nullopt, "sk-SENTINEL\xe2\x80\xa8", "in OPENAI_API_KEY"},  // a line separator
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        environment_.assign("VELTO_OPENAI_API_KEY", c.veltoVariable);
        environment_.assign("OPENAI_API_KEY", c.openAIVariable);
        ProviderOptions options;
        options.apiKey = c.option;
        // An invalid base URL would give a different, validation error. Getting apiError shows the
        // key was checked before the URL.
        options.baseURL = "not a url";  // the key is judged first
        try {
            makeProvider(options);
            ADD_FAILURE() << "no error";
        } catch (const LLMProviderError& error) {
            EXPECT_EQ(error.kind(), LLMProviderErrorKind::apiError);
            EXPECT_EQ(std::string(error.what()),
                      "Provider error: The API key " + c.from +
                          " holds a line break or another control character, so no request was sent.");
        }
    }
    // A key that is only unusual is passed on as it is.
    environment_.set("OPENAI_API_KEY", "sk- SENTINEL \u00e9");
    EXPECT_EQ(openAI(makeProvider({})).apiKey(), "sk- SENTINEL \u00e9");
}

TEST_F(CommandLineProvider, TakesModelAndServiceRootFromOptionVariableOrDefault) {
    // With no settings, the model is gpt-4o-mini, the base URL is the provider default, and
    // temperature, max tokens and response format stay unset.
    auto configured = makeProvider(withKey());
    EXPECT_EQ(configured.options.model, "gpt-4o-mini");
    EXPECT_EQ(openAI(configured).baseURL(), OpenAIProvider::defaultBaseURL());
    EXPECT_FALSE(configured.options.temperature);
    EXPECT_FALSE(configured.options.maxTokens);
    EXPECT_FALSE(configured.options.responseFormat);

    // An empty model variable is used as an empty model name, unlike an empty key variable, which
    // counts as missing.
    environment_.set("VELTO_OPENAI_MODEL", "");
    environment_.set("VELTO_OPENAI_BASE_URL", "http://127.0.0.1:9/proxy");
    configured = makeProvider(withKey());
    EXPECT_EQ(configured.options.model, "");  // set but empty is used as it is
    EXPECT_EQ(openAI(configured).baseURL().text(), "http://127.0.0.1:9/proxy");

    ProviderOptions options = withKey();
    options.model = "gpt-4.1";
    // The scheme is accepted in upper case and kept exactly as written.
    options.baseURL = "HTTPS://llm.example.com";
    options.temperature = 0.25;
    options.maxTokens = 42;
    // Both variables from the previous step are still set, so this also shows that the options
    // override them.
    configured = makeProvider(options);
    EXPECT_EQ(configured.options.model, "gpt-4.1");
    EXPECT_EQ(openAI(configured).baseURL().text(), "HTTPS://llm.example.com");
    EXPECT_EQ(configured.options.temperature, 0.25);
    EXPECT_EQ(configured.options.maxTokens, 42);
}

// A service root that does not parse must not quietly send the key to the public service.
TEST_F(CommandLineProvider, RefusesAServiceRootThatIsNotAnHttpURLWithAHost) {
    // The texts are: empty, not a URL, a host and path with no scheme, an ftp scheme, http with no
    // host, a file URL, and host:port with no http scheme.
    for (const std::string text : {"", "not a url", "api.example.com/v1", "ftp://example.com", "http://",
                                   "file:///etc/passwd", "localhost:8080"}) {
        SCOPED_TRACE(text);
        ProviderOptions options = withKey();
        options.baseURL = text;
        EXPECT_EQ(validationMessage(options),
                  "Invalid base URL '" + text + "'. Use an http or https URL with a host.");
        // The same text from VELTO_OPENAI_BASE_URL must give the same message. The variable is
        // cleared again before the next text.
        environment_.set("VELTO_OPENAI_BASE_URL", text);
        EXPECT_EQ(validationMessage(withKey()),
                  "Invalid base URL '" + text + "'. Use an http or https URL with a host.");
        environment_.unset("VELTO_OPENAI_BASE_URL");
    }
}

TEST_F(CommandLineProvider, ChecksTheKeyBeforeTheServiceRoot) {
    // No key anywhere, since SetUp cleared the variables, plus an unusable URL. The missing-key
    // LLMProviderError comes first, not the URL's ValidationError.
    ProviderOptions options;
    options.baseURL = "not a url";
    EXPECT_THROW(makeProvider(options), LLMProviderError);
}

TEST_F(CommandLineProvider, AppleWhereTheSystemOffersTheModel) {
    auto model = std::make_shared<FakeSystemLanguageModel>();
    // For this scope a fake on-device platform is installed whose factory always returns the same
    // fake model.
    ondevice::ScopedOnDevicePlatform platform(true, [model](auto, auto) { return model; });
    // Set only to show that the Apple branch does not read it.
    environment_.set("VELTO_OPENAI_MODEL", "gpt-4o");

    ProviderOptions options;
    options.provider = "Apple";
    auto configured = makeProvider(options);
    EXPECT_EQ(configured.provider->name(), "apple-intelligence");
    // With no --model, the Apple branch uses its own default model name.
    EXPECT_EQ(configured.options.model, "apple-intelligence");  // the OpenAI variable is not asked

    options.model = "custom";
    // The Apple branch does not validate the base URL, so this invalid value causes no error.
    options.baseURL = "not a url";  // OpenAI settings play no part
    options.temperature = 0.5;
    configured = makeProvider(options);
    EXPECT_EQ(configured.options.model, "custom");
    EXPECT_EQ(configured.options.temperature, 0.5);
}

TEST_F(CommandLineProvider, AutoTakesTheOnDeviceModelOnlyWhenItCanServeNow) {
    auto model = std::make_shared<FakeSystemLanguageModel>();
    ondevice::ScopedOnDevicePlatform platform(true, [model](auto, auto) { return model; });
    ProviderOptions options;
    options.provider = "auto";

    EXPECT_EQ(makeProvider(options).provider->name(), "apple-intelligence");

    // Once the model reports modelNotReady, auto falls back to OpenAI. That fails without a key
    // and succeeds once a key is given.
    model->scriptAvailability({ondevice::Availability::unavailable(ondevice::UnavailableReason::modelNotReady)});
    EXPECT_THROW(makeProvider(options), LLMProviderError);  // OpenAI, without a key
    EXPECT_EQ(makeProvider(withKey(options)).provider->name(), "openai");

    model->scriptAvailability({ondevice::Availability::ready()});
    // A ready model that supports only the "xx_XX" locale still makes auto fall back to OpenAI.
    model->supportOnlyLocales({"xx_XX"});
    EXPECT_EQ(makeProvider(withKey(options)).provider->name(), "openai");
}

}  // namespace
}  // namespace velto::cli
