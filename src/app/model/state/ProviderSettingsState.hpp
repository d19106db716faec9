#pragma once

// The provider settings every run and new Promptfile reads: the provider choice, the model
// names, the Ollama address, and the two API keys with their keyring items. The application
// state makes one at start; Settings' AI tab edits it.
//
// Every field has a getter, a setter and a change signal; a setter emits only when the value
// really changes. The settings are read once, at construction, and written by the save
// operations, which a view calls after it assigned the field. Everything here runs on the UI
// thread; every keyring call runs, in the order asked for, on the keyring's own thread.

#include <QObject>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/KeychainStore.hpp"
#include "app/model/state/AppPreferences.hpp"
#include "app/model/state/KeyringItems.hpp"
#include "veltokit/providers/ProviderDefaults.hpp"

namespace velto::app {

class ProviderSettingsState : public QObject {
    Q_OBJECT

public:
    // The keyring items of the provider keys: one service, two accounts.
    static constexpr std::string_view openAIKeyService = keychainService;
    static constexpr std::string_view openAIKeyAccount = keychainAccount::openAIKey;
    static constexpr std::string_view anthropicKeyAccount = keychainAccount::anthropicKey;

    // Reads the model names, the Ollama address and the provider; a saved "apple" becomes
    // auto, for good (the on-device model does not exist here). The keys are read later,
    // by readKeys().
    ProviderSettingsState(AppPreferences preferences, std::shared_ptr<KeyringQueue> keyring,
                          QObject* parent = nullptr);
    // Workers still waiting for the keys go on without them.
    ~ProviderSettingsState() override;
    ProviderSettingsState(const ProviderSettingsState&) = delete;
    ProviderSettingsState& operator=(const ProviderSettingsState&) = delete;

    // The provider keys for workers, known once the keyring has answered.
    const std::shared_ptr<ProviderKeys>& providerKeys() const noexcept { return providerKeys_; }

    // Asks the keyring for the keys without waiting: they arrive through the event loop and
    // apply unless a write of the key was asked for meanwhile (a key typed meanwhile is kept).
    void readKeys();

    const std::string& openAIKey() const noexcept { return openAIKey_; }
    void setOpenAIKey(std::string key);
    const std::string& anthropicKey() const noexcept { return anthropicKey_; }
    void setAnthropicKey(std::string key);
    const std::string& openAIModel() const noexcept { return openAIModel_; }
    void setOpenAIModel(std::string model);
    const std::string& anthropicModel() const noexcept { return anthropicModel_; }
    void setAnthropicModel(std::string model);
    const std::string& ollamaModel() const noexcept { return ollamaModel_; }
    void setOllamaModel(std::string model);
    const std::string& ollamaBaseURL() const noexcept { return ollamaBaseURL_; }
    void setOllamaBaseURL(std::string url);
    LLMProviderSelection providerSelection() const noexcept { return providerSelection_; }
    void setProviderSelection(LLMProviderSelection selection);

    // The current value of the text setting stored under `preferenceKey` (see textSettings),
    // or nothing for a key that is not one of them.
    std::optional<std::string> text(std::string_view preferenceKey) const;

    // Why the keyring item of a key could not be stored or removed, until a later write of
    // that item succeeds.
    std::optional<std::string> keyringWriteFailure(std::string_view account) const;
    // What the keyring holds for a key, as the start's read found it and every successful
    // write of the item since left it; a failed write changes nothing here.
    KeyringItemStatus keyringItemStatus(std::string_view account) const;

    // Keys: a blank key (spaces, tabs, line breaks) removes the keyring item, any other is
    // stored as typed; the field keeps what was typed. The write is queued and its outcome
    // arrives later: a keyring failure then emits keyringWriteFailed.
    void saveOpenAIKey();
    void saveAnthropicKey();
    // Text settings: a blank value becomes the setting's default first; the value is
    // written as typed otherwise.
    void saveOpenAIModel();
    void saveAnthropicModel();
    void saveOllamaModel();
    void saveOllamaBaseURL();
    void saveProviderSelection();

signals:
    void openAIKeyChanged();
    void anthropicKeyChanged();
    void openAIModelChanged();
    void anthropicModelChanged();
    void ollamaModelChanged();
    void ollamaBaseURLChanged();
    void providerSelectionChanged();
    void keyringWriteFailureChanged();
    void keyringItemStatusChanged();
    // A keyring write of a key failed, with the error's text.
    void keyringWriteFailed(const std::string& message);

private:
    // One text setting: where it is stored and the default that stands for an empty saved
    // value and replaces a blank one on save. A new text setting is a row here, its field,
    // its getter, setter and signal, and its widget.
    struct TextSetting {
        std::string_view preferenceKey;
        std::string_view defaultValue;
        std::string ProviderSettingsState::*field;
        void (ProviderSettingsState::*changed)();
    };
    static const std::array<TextSetting, 4> textSettings;
    static const TextSetting& textSetting(std::string_view preferenceKey);

    void setText(const TextSetting& setting, std::string value);
    void saveText(const TextSetting& setting);
    void saveKey(const std::string& key, std::string_view account);
    void publishProviderKeys();
    void setKeyringItemStatus(std::string_view account, KeyringItemStatus status);
    void keyringWriteFinished(std::string_view account, std::optional<std::string> failure);

    AppPreferences preferences_;
    std::shared_ptr<KeyringQueue> keyring_;
    std::shared_ptr<ProviderKeys> providerKeys_ = std::make_shared<ProviderKeys>();
    bool providerKeysArrived_ = false;
    KeyringItems keyringItems_;

    std::string openAIKey_;
    std::string anthropicKey_;
    std::string openAIModel_{providerDefaults::openAIModel};
    std::string anthropicModel_{providerDefaults::anthropicModel};
    std::string ollamaModel_{providerDefaults::ollamaModel};
    std::string ollamaBaseURL_{providerDefaults::ollamaBaseURL};
    LLMProviderSelection providerSelection_ = LLMProviderSelection::openai;
};

}  // namespace velto::app
