#include "app/model/state/ProviderSettingsState.hpp"

#include <utility>

#include "app/model/state/ObservedField.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app {

const std::array<ProviderSettingsState::TextSetting, 4> ProviderSettingsState::textSettings{{
    {prefkey::openaiModel, providerDefaults::openAIModel, &ProviderSettingsState::openAIModel_,
     &ProviderSettingsState::openAIModelChanged},
    {prefkey::anthropicModel, providerDefaults::anthropicModel, &ProviderSettingsState::anthropicModel_,
     &ProviderSettingsState::anthropicModelChanged},
    {prefkey::ollamaModel, providerDefaults::ollamaModel, &ProviderSettingsState::ollamaModel_,
     &ProviderSettingsState::ollamaModelChanged},
    {prefkey::ollamaBaseURL, providerDefaults::ollamaBaseURL, &ProviderSettingsState::ollamaBaseURL_,
     &ProviderSettingsState::ollamaBaseURLChanged},
}};

const ProviderSettingsState::TextSetting& ProviderSettingsState::textSetting(std::string_view preferenceKey) {
    for (const TextSetting& setting : textSettings) {
        if (setting.preferenceKey == preferenceKey) return setting;
    }
    return textSettings.front();  // not reached: every caller names a row
}

ProviderSettingsState::ProviderSettingsState(AppPreferences preferences, std::shared_ptr<KeyringQueue> keyring,
                                             QObject* parent)
    : QObject(parent), preferences_(std::move(preferences)), keyring_(std::move(keyring)) {
    // An empty saved text keeps the default; anything else is taken as it is.
    for (const TextSetting& setting : textSettings) {
        if (auto value = preferences_.string(setting.preferenceKey); value && !value->empty()) {
            this->*setting.field = std::move(*value);
        }
    }

    const auto savedProvider = preferences_.string(prefkey::provider);
    providerSelection_ = savedProvider ? llmProviderSelection(*savedProvider).value_or(LLMProviderSelection::openai)
                                       : LLMProviderSelection::openai;
    // The on-device model does not exist here: a saved "apple" becomes auto, for good.
    if (providerSelection_ == LLMProviderSelection::apple) {
        providerSelection_ = LLMProviderSelection::auto_;
        observed::writeOrWarn(preferences_.store(), prefkey::provider, rawValue(providerSelection_));
    }
}

ProviderSettingsState::~ProviderSettingsState() { providerKeys_->close(); }

void ProviderSettingsState::setOpenAIKey(std::string key) {
    if (observed::replace(openAIKey_, std::move(key))) emit openAIKeyChanged();
    publishProviderKeys();
}

void ProviderSettingsState::setAnthropicKey(std::string key) {
    if (observed::replace(anthropicKey_, std::move(key))) emit anthropicKeyChanged();
    publishProviderKeys();
}

void ProviderSettingsState::setText(const TextSetting& setting, std::string value) {
    if (observed::replace(this->*setting.field, std::move(value))) emit(this->*setting.changed)();
}

void ProviderSettingsState::setOpenAIModel(std::string model) {
    setText(textSetting(prefkey::openaiModel), std::move(model));
}

void ProviderSettingsState::setAnthropicModel(std::string model) {
    setText(textSetting(prefkey::anthropicModel), std::move(model));
}

void ProviderSettingsState::setOllamaModel(std::string model) {
    setText(textSetting(prefkey::ollamaModel), std::move(model));
}

void ProviderSettingsState::setOllamaBaseURL(std::string url) {
    setText(textSetting(prefkey::ollamaBaseURL), std::move(url));
}

void ProviderSettingsState::setProviderSelection(LLMProviderSelection selection) {
    if (observed::replace(providerSelection_, selection)) emit providerSelectionChanged();
}

std::optional<std::string> ProviderSettingsState::text(std::string_view preferenceKey) const {
    for (const TextSetting& setting : textSettings) {
        if (setting.preferenceKey == preferenceKey) return this->*setting.field;
    }
    return std::nullopt;
}

// --- Keys --------------------------------------------------------------------------------

void ProviderSettingsState::readKeys() {
    if (!keyring_) {
        providerKeysArrived_ = true;
        publishProviderKeys();
        return;
    }
    using Getter = const std::string& (ProviderSettingsState::*)() const;
    using Setter = void (ProviderSettingsState::*)(std::string);
    const auto read = [this](std::string_view account, Getter get, Setter set, bool last) {
        onKeyring(
            *keyring_, account, false, this,
            [account = std::string(account)](SecretStore& store) { return store.lookup(openAIKeyService, account); },
            [this, account = std::string(account), asked = keyringItems_.writesOf(account), before = (this->*get)(),
             get, set, last](const SecretLookup& found) {
                if (keyringItems_.readFinished(account, asked, found)) emit keyringItemStatusChanged();
                // A key typed while the keyring was still answering stays, stored or not.
                if (keyringItems_.writesOf(account) == asked && (this->*get)() == before) (this->*set)(found.text);
                if (last) {
                    providerKeysArrived_ = true;
                    publishProviderKeys();
                }
            });
    };
    read(openAIKeyAccount, &ProviderSettingsState::openAIKey, &ProviderSettingsState::setOpenAIKey, false);
    read(anthropicKeyAccount, &ProviderSettingsState::anthropicKey, &ProviderSettingsState::setAnthropicKey, true);
}

void ProviderSettingsState::publishProviderKeys() {
    if (providerKeysArrived_) providerKeys_->set({openAIKey_, anthropicKey_});
}

std::optional<std::string> ProviderSettingsState::keyringWriteFailure(std::string_view account) const {
    return keyringItems_.writeFailure(account);
}

KeyringItemStatus ProviderSettingsState::keyringItemStatus(std::string_view account) const {
    return keyringItems_.status(account);
}

void ProviderSettingsState::setKeyringItemStatus(std::string_view account, KeyringItemStatus status) {
    if (keyringItems_.setStatus(account, status)) emit keyringItemStatusChanged();
}

void ProviderSettingsState::keyringWriteFinished(std::string_view account, std::optional<std::string> failure) {
    const bool changed = keyringItems_.writeFinished(account, failure);
    if (failure) emit keyringWriteFailed(*failure);
    if (changed) emit keyringWriteFailureChanged();
}

void ProviderSettingsState::saveKey(const std::string& key, std::string_view account) {
    if (!keyring_) return;
    keyringItems_.countWrite(account);
    onKeyring(
        *keyring_, account, true, this,
        [key, account = std::string(account)](SecretStore& store) {
            return keyringFailure([&] {
                if (velto::text::isBlank(key)) {
                    store.remove(openAIKeyService, account);
                } else {
                    store.save(key, openAIKeyService, account);
                }
            });
        },
        [this, account = std::string(account), blank = velto::text::isBlank(key)](std::optional<std::string> failure) {
            if (!failure) setKeyringItemStatus(account, blank ? KeyringItemStatus::absent : KeyringItemStatus::stored);
            keyringWriteFinished(account, std::move(failure));
        });
}

void ProviderSettingsState::saveOpenAIKey() { saveKey(openAIKey_, openAIKeyAccount); }
void ProviderSettingsState::saveAnthropicKey() { saveKey(anthropicKey_, anthropicKeyAccount); }

// --- Text settings and the provider ------------------------------------------------------

void ProviderSettingsState::saveText(const TextSetting& setting) {
    std::string& field = this->*setting.field;
    if (velto::text::isBlank(field) && observed::replace(field, std::string(setting.defaultValue))) {
        emit(this->*setting.changed)();
    }
    observed::writeOrWarn(preferences_.store(), setting.preferenceKey, std::string_view(field));
}

void ProviderSettingsState::saveOpenAIModel() { saveText(textSetting(prefkey::openaiModel)); }
void ProviderSettingsState::saveAnthropicModel() { saveText(textSetting(prefkey::anthropicModel)); }
void ProviderSettingsState::saveOllamaModel() { saveText(textSetting(prefkey::ollamaModel)); }
void ProviderSettingsState::saveOllamaBaseURL() { saveText(textSetting(prefkey::ollamaBaseURL)); }

void ProviderSettingsState::saveProviderSelection() {
    observed::writeOrWarn(preferences_.store(), prefkey::provider, rawValue(providerSelection_));
}

}  // namespace velto::app
