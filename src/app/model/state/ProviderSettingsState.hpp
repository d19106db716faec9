#pragma once

// The provider settings every run and new Promptfile reads: the provider choice, the text
// settings of its table (model names, addresses), and the two API keys with their keyring
// items. The application
// state makes one at start; Settings' AI tab edits it.
//
// The keys and the provider choice each have a getter, a setter and a change signal; the text
// settings are reached by their preference key. A setter emits only when the value really
// changes. The settings are read at construction and again by followStoredSettings whenever
// the application state reads the file (AppState::followSettingsFile: before every run and new
// Promptfile, as Settings opens, and as the file changes), and written by the save
// operations, which a view calls after it assigned the field; a save that fails is kept in the
// application's PreferenceWrites. Everything here runs on the UI thread; every keyring
// call runs, in the order asked for, on the keyring's own thread.

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/model/KeyringQueue.hpp"
#include "app/model/ProviderKeys.hpp"
#include "app/model/state/AppPreferences.hpp"
#include "app/model/state/KeyringItems.hpp"
#include "app/model/state/PreferenceWrites.hpp"
#include "veltokit/providers/ProviderDefaults.hpp"

namespace velto::app {

class ProviderSettingsState : public QObject {
    Q_OBJECT

public:
    // The keyring items of the provider keys: two accounts of keyringService, the service
    // that holds every secret of the application.
    static constexpr std::string_view openAIKeyAccount = keyringAccount::openAIKey;
    static constexpr std::string_view anthropicKeyAccount = keyringAccount::anthropicKey;

    // Reads the text settings and the provider; a saved "apple" becomes
    // auto, for good (the on-device model does not exist here). The keys are read later,
    // by readKeys().
    ProviderSettingsState(AppPreferences preferences, PreferenceWrites& writes, std::shared_ptr<KeyringQueue> keyring,
                          QObject* parent = nullptr);
    // Workers still waiting for the keys go on without them.
    ~ProviderSettingsState() override;
    ProviderSettingsState(const ProviderSettingsState&) = delete;
    ProviderSettingsState& operator=(const ProviderSettingsState&) = delete;

    // The provider keys for workers, known once the keyring has answered.
    const std::shared_ptr<ProviderKeys>& providerKeys() const noexcept { return providerKeys_; }

    // Asks the keyring for the keys without waiting: they arrive through the event loop and
    // apply unless a write of the key was asked for meanwhile or a key was typed before they
    // arrived (which is kept).
    void readKeys();
    // Asks the keyring again, as readKeys() does, for the key the chosen provider needs when
    // its last read found the keyring locked (its unlock refused) and none has been typed
    // since; runs wait for the answer, so a run after a refused unlock asks for it again
    // rather than going without its key. Nothing otherwise.
    void readLockedKeyAgain();

    // Takes the provider choice and the text settings as `file` (a usable reading of the
    // settings file: AppState::followSettingsFile) holds them, when it was changed since they
    // were read or written here: each setting whose value has no unsaved edit and is not being
    // typed in becomes the stored one (and says so); one being edited keeps the edit. A stored
    // "apple" reads as auto.
    void followStoredSettings(const PreferencesRead& file);

    const std::string& openAIKey() const noexcept { return openAIKey_; }
    void setOpenAIKey(std::string key);
    const std::string& anthropicKey() const noexcept { return anthropicKey_; }
    void setAnthropicKey(std::string key);
    LLMProviderSelection providerSelection() const noexcept { return providerSelection_; }
    void setProviderSelection(LLMProviderSelection selection);

    // The text settings, each known by its preference key.
    // A new one is a row of the table in ProviderSettingsState.cpp; Settings binds its
    // widget by the key, and readProviderSettings reads it by the key.
    //
    // The current value of a text setting, or nothing for a key that is none of them.
    std::optional<std::string> text(std::string_view preferenceKey) const;
    // Assigns it; emits textChanged only on a real change. An unknown key changes nothing.
    void setText(std::string_view preferenceKey, std::string value);
    // Writes it: a blank value becomes the setting's default first; the value is written as
    // typed otherwise. A write that fails leaves the value as it is (the person may still be
    // typing it); restoreUnsavedText then puts back what is stored.
    void saveText(std::string_view preferenceKey);
    // The person typed `value` into the setting's field: it is assigned, and stored unless it
    // is blank (the default comes in only once the editing ends). Until finishTextEdit, the
    // file's value does not replace it.
    void editText(std::string_view preferenceKey, std::string value);
    // The person is done typing in the setting (Enter, or the field left): a blank value takes
    // its default and is stored; a value the file changed under the typing is stored as typed,
    // the person's being the later word; a value that could not be stored gives way to the
    // stored one.
    void finishTextEdit(std::string_view preferenceKey);
    // When the setting's last write failed, its value becomes the one stored (read at start
    // or written since): for a view once the editing of the value has ended.
    void restoreUnsavedText(std::string_view preferenceKey);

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
    // A write that fails puts the choice back to the one stored.
    void saveProviderSelection();

signals:
    void openAIKeyChanged();
    void anthropicKeyChanged();
    void providerSelectionChanged();
    // A text setting, by its preference key.
    void textChanged(const std::string& preferenceKey);
    void keyringWriteFailureChanged();
    void keyringItemStatusChanged();
    // A keyring write of a key failed, with the error's text.
    void keyringWriteFailed(const std::string& message);

private:
    // The value of a setting of the table.
    const std::string& textOf(std::string_view preferenceKey) const;
    void saveKey(const std::string& key, std::string_view account);
    // Reads a key from the keyring; the last of a round of reads publishes the keys.
    void readKey(std::string_view account, bool last);
    const std::string& keyOf(std::string_view account) const;
    void setKey(std::string_view account, std::string key);
    void publishProviderKeys();
    void setKeyringItemStatus(std::string_view account, KeyringItemStatus status);
    void keyringWriteFinished(std::string_view account, std::optional<std::string> failure);

    AppPreferences preferences_;
    PreferenceWrites& writes_;
    std::shared_ptr<KeyringQueue> keyring_;
    std::shared_ptr<ProviderKeys> providerKeys_ = std::make_shared<ProviderKeys>();
    bool providerKeysArrived_ = false;
    KeyringItems keyringItems_;
    // The accounts whose last read found the keyring locked, until a read or a write of the
    // item succeeds.
    std::set<std::string, std::less<>> lockedKeys_;

    std::string openAIKey_;
    std::string anthropicKey_;
    // The text settings by preference key, one entry per row from the start.
    std::map<std::string, std::string, std::less<>> texts_;
    // The same as they are stored: read at start or from the file since, or written since.
    std::map<std::string, std::string, std::less<>> storedTexts_;
    // The text settings the person is typing in.
    std::set<std::string, std::less<>> textsBeingEdited_;
    LLMProviderSelection providerSelection_ = LLMProviderSelection::openai;
    LLMProviderSelection storedProviderSelection_ = LLMProviderSelection::openai;
};

}  // namespace velto::app
