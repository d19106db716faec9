/*
 * Holds the provider settings edited in Settings: four text settings stored in preferences, the
 * chosen provider, and two API keys kept in the keyring. Each text setting and the provider keep
 * both a live value and the value last known to be stored. followStoredSettings compares a reread
 * preferences file with that stored copy and moves the live value only when it is not being
 * edited. Keys start empty and are filled by asynchronous keyring reads; publishProviderKeys hands
 * them to providerKeys_ only once the read marked last has answered. Preference writes go through
 * writes_, key writes through keyring callbacks, with status and failures kept in keyringItems_.
 */
#include "app/model/state/ProviderSettingsState.hpp"

#include <utility>

#include "app/model/ProviderSettings.hpp"
#include "app/model/state/ObservedField.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app {

namespace {

// One text setting: its preference key, and the default that stands for an empty saved value
// and replaces a blank one on save.
struct ProviderTextSetting {
    std::string_view preferenceKey;
    std::string_view defaultValue;
};

// The constructor fills texts_ and storedTexts_ from exactly these four entries, so textOf and the
// unchecked storedTexts_ lookups are meant only for these keys.
const ProviderTextSetting providerTextSettings[] = {
    {prefkey::openaiModel, providerDefaults::openAIModel},
    {prefkey::anthropicModel, providerDefaults::anthropicModel},
    {prefkey::ollamaModel, providerDefaults::ollamaModel},
    {prefkey::ollamaBaseURL, providerDefaults::ollamaBaseURL},
};

const ProviderTextSetting* providerTextSetting(std::string_view preferenceKey) {
    for (const ProviderTextSetting& setting : providerTextSettings) {
        if (setting.preferenceKey == preferenceKey) return &setting;
    }
    return nullptr;
}

// The text as stored, or the setting's default for none or an empty one.
std::string storedOrDefault(std::optional<std::string> value, const ProviderTextSetting& setting) {
    // A saved "" for the Ollama base URL reads as providerDefaults::ollamaBaseURL; a saved " " is
    // not empty and is kept as written.
    return value && !value->empty() ? std::move(*value) : std::string(setting.defaultValue);
}

// The stored choice: none, or not exactly one of the raw values, is openai; apple is auto.
LLMProviderSelection storedSelection(const std::optional<std::string>& raw) {
    const LLMProviderSelection selection = raw ? llmProviderSelection(*raw).value_or(LLMProviderSelection::openai)
                                               : LLMProviderSelection::openai;
    // apple is mapped after parsing, so the constructor and every later reread of the file agree
    // on auto.
    return selection == LLMProviderSelection::apple ? LLMProviderSelection::auto_ : selection;
}

}  // namespace

ProviderSettingsState::ProviderSettingsState(AppPreferences preferences, PreferenceWrites& writes,
                                             std::shared_ptr<KeyringQueue> keyring, QObject* parent)
    : QObject(parent), preferences_(std::move(preferences)), writes_(writes), keyring_(std::move(keyring)) {
    // An empty saved text keeps the default; anything else is taken as it is.
    for (const ProviderTextSetting& setting : providerTextSettings) {
        texts_.emplace(setting.preferenceKey, storedOrDefault(preferences_.string(setting.preferenceKey), setting));
    }
    // Both maps start equal, so no setting reads as unsaved until it is edited.
    storedTexts_ = texts_;

    const auto savedProvider = preferences_.string(prefkey::provider);
    providerSelection_ = storedSelection(savedProvider);
    // The on-device model does not exist here: a saved "apple" becomes auto, for good.
    if (savedProvider == rawValue(LLMProviderSelection::apple)) {
        // The write's result is not checked; if it fails, the next start reads "apple" again and
        // repeats the rewrite.
        writes_.write(prefkey::provider, rawValue(providerSelection_));
    }
    // A stored "apple" reads as auto too.
    storedProviderSelection_ = providerSelection_;
}

void ProviderSettingsState::followStoredSettings(const PreferencesRead& file) {
    // A preferences file that could not be read changes nothing, rather than resetting every
    // setting to its default.
    if (!file.isUsable()) return;
    for (const ProviderTextSetting& setting : providerTextSettings) {
        std::string stored = storedOrDefault(file.string(setting.preferenceKey), setting);
        std::string& known = storedTexts_.find(setting.preferenceKey)->second;
        if (stored == known) continue;
        // A setting counts as edited when its live text differs from the last known stored one or
        // an edit is open; its stored copy still moves to the file's value, so finishing the edit
        // later compares against what is on disk now.
        const bool edited = textOf(setting.preferenceKey) != known || textsBeingEdited_.contains(setting.preferenceKey);
        known = stored;
        if (!edited) setText(setting.preferenceKey, std::move(stored));
    }
    // The file's provider goes through storedSelection as well, so a reread "apple" counts as
    // auto.
    observed::followStored(storedProviderSelection_, providerSelection_, storedSelection(file.string(prefkey::provider)),
                           [this](LLMProviderSelection selection) { setProviderSelection(selection); });
}

ProviderSettingsState::~ProviderSettingsState() { providerKeys_->close(); }

void ProviderSettingsState::setOpenAIKey(std::string key) {
    if (observed::replace(openAIKey_, std::move(key))) emit openAIKeyChanged();
    // Called even when the key did not change; publishProviderKeys does nothing until the keys
    // have arrived.
    publishProviderKeys();
}

void ProviderSettingsState::setAnthropicKey(std::string key) {
    if (observed::replace(anthropicKey_, std::move(key))) emit anthropicKeyChanged();
    publishProviderKeys();
}

void ProviderSettingsState::setText(std::string_view preferenceKey, std::string value) {
    const auto found = texts_.find(preferenceKey);
    // Keys outside the four settings are ignored without notice.
    if (found == texts_.end()) return;
    if (observed::replace(found->second, std::move(value))) emit textChanged(std::string(preferenceKey));
}

void ProviderSettingsState::setProviderSelection(LLMProviderSelection selection) {
    if (observed::replace(providerSelection_, selection)) emit providerSelectionChanged();
}

std::optional<std::string> ProviderSettingsState::text(std::string_view preferenceKey) const {
    const auto found = texts_.find(preferenceKey);
    if (found == texts_.end()) return std::nullopt;
    return found->second;
}

const std::string& ProviderSettingsState::textOf(std::string_view preferenceKey) const {
    // Only for the four keys of providerTextSettings, which texts_ always holds.
    return texts_.find(preferenceKey)->second;
}

// --- Keys --------------------------------------------------------------------------------

void ProviderSettingsState::readKeys() {
    // Without a keyring there is nothing to wait for: the keys count as arrived and are published
    // as they are, empty unless typed.
    if (!keyring_) {
        providerKeysArrived_ = true;
        publishProviderKeys();
        return;
    }
    readKey(openAIKeyAccount, false);
    // Only the Anthropic read is marked last, so the keys count as arrived when its answer comes,
    // whether or not the OpenAI answer has come yet.
    readKey(anthropicKeyAccount, true);
}

void ProviderSettingsState::readLockedKeyAgain() {
    if (!keyring_ || !needsProviderKey(providerSelection_)) return;
    const std::string_view account =
        providerSelection_ == LLMProviderSelection::anthropic ? anthropicKeyAccount : openAIKeyAccount;
    // A key typed since is the one runs take.
    if (!lockedKeys_.contains(account) || !keyOf(account).empty()) return;
    // Runs wait for the answer, as at the start.
    providerKeysArrived_ = false;
    providerKeys_->forget();
    readKey(account, true);
}

void ProviderSettingsState::readKey(std::string_view account, bool last) {
    readOnKeyring(*keyring_, account, this,
                  [this, account = std::string(account), asked = keyringItems_.writesOf(account),
                   last](const SecretLookup& found) {
                      if (keyringItems_.readFinished(account, asked, found)) emit keyringItemStatusChanged();
                      if (keyringItems_.writesOf(account) == asked) {
                          if (found.outcome == SecretLookup::Outcome::locked) {
                              lockedKeys_.insert(account);
                          } else {
                              lockedKeys_.erase(account);
                          }
                          // A key typed before the keyring answered stays, stored or not: the
                          // keys start empty, and the reads may be asked for only after
                          // Settings has opened and the person has typed one.
                          if (keyOf(account).empty()) setKey(account, found.text);
                      }
                      // Even an answer that was not applied marks the keys arrived and publishes
                      // them, so waiting runs are released.
                      if (last) {
                          providerKeysArrived_ = true;
                          publishProviderKeys();
                      }
                  });
}

const std::string& ProviderSettingsState::keyOf(std::string_view account) const {
    // Any account other than the Anthropic one reads, and below is set, as the OpenAI key.
    return account == anthropicKeyAccount ? anthropicKey_ : openAIKey_;
}

void ProviderSettingsState::setKey(std::string_view account, std::string key) {
    if (account == anthropicKeyAccount) {
        setAnthropicKey(std::move(key));
    } else {
        setOpenAIKey(std::move(key));
    }
}

void ProviderSettingsState::publishProviderKeys() {
    if (!providerKeysArrived_) return;
    providerKeys_->set({openAIKey_, anthropicKey_, lockedKeys_.contains(openAIKeyAccount),
                        lockedKeys_.contains(anthropicKeyAccount)});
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
    // Counted before the asynchronous write begins, so a read answer arriving later sees a changed
    // count and is not applied (see readKey).
    keyringItems_.countWrite(account);
    onKeyring(
        *keyring_, account, true, this,
        [key, account = std::string(account)](SecretStore& store) {
            return keyringFailure([&] {
                if (velto::text::isBlank(key)) {
                    store.remove(keyringService, account);
                } else {
                    store.save(key, keyringService, account);
                }
            });
        },
        [this, account = std::string(account),
         blank = velto::text::isBlank(key)](std::optional<std::string> failure) {
            if (!failure) {
                // Written, so unlocked: the item is what was typed.
                lockedKeys_.erase(account);
                setKeyringItemStatus(account, blank ? KeyringItemStatus::absent : KeyringItemStatus::stored);
            }
            keyringWriteFinished(account, std::move(failure));
        });
}

void ProviderSettingsState::saveOpenAIKey() { saveKey(openAIKey_, openAIKeyAccount); }
void ProviderSettingsState::saveAnthropicKey() { saveKey(anthropicKey_, anthropicKeyAccount); }

// --- Text settings and the provider ------------------------------------------------------

void ProviderSettingsState::saveText(std::string_view preferenceKey) {
    const ProviderTextSetting* setting = providerTextSetting(preferenceKey);
    if (!setting) return;
    // A blank text is replaced by the default before saving: clearing the Anthropic model field
    // stores and shows providerDefaults::anthropicModel.
    if (velto::text::isBlank(textOf(preferenceKey))) setText(preferenceKey, std::string(setting->defaultValue));
    const std::string& value = textOf(preferenceKey);
    // The stored copy moves only when the write reports success; after a failure it keeps the old
    // value for restoreUnsavedText.
    if (writes_.write(setting->preferenceKey, std::string_view(value))) {
        storedTexts_.find(preferenceKey)->second = value;
    }
}

void ProviderSettingsState::editText(std::string_view preferenceKey, std::string value) {
    if (!providerTextSetting(preferenceKey)) return;
    // Marking the edit open makes followStoredSettings leave this text alone; a blank value is
    // shown but not saved, so clearing the field while typing does not store the default at once.
    textsBeingEdited_.emplace(preferenceKey);
    const bool blank = velto::text::isBlank(value);
    setText(preferenceKey, std::move(value));
    if (!blank) saveText(preferenceKey);
}

void ProviderSettingsState::finishTextEdit(std::string_view preferenceKey) {
    const auto editing = textsBeingEdited_.find(preferenceKey);
    if (editing == textsBeingEdited_.end()) return;
    textsBeingEdited_.erase(editing);
    // A blank text is saved so it turns into the default; a text equal to the stored one is not
    // written again.
    if (velto::text::isBlank(textOf(preferenceKey)) || textOf(preferenceKey) != storedTexts_.find(preferenceKey)->second) {
        saveText(preferenceKey);
    }
    // A value that could not be stored must not look stored.
    restoreUnsavedText(preferenceKey);
}

void ProviderSettingsState::restoreUnsavedText(std::string_view preferenceKey) {
    const auto stored = storedTexts_.find(preferenceKey);
    // Only when writes_ reports a failure for this key is the live text put back to the last
    // stored value.
    if (stored == storedTexts_.end() || !writes_.failure(preferenceKey)) return;
    setText(preferenceKey, stored->second);
}

void ProviderSettingsState::saveProviderSelection() {
    if (writes_.write(prefkey::provider, rawValue(providerSelection_))) {
        storedProviderSelection_ = providerSelection_;
    } else {
        // A failed write puts the shown provider back to the stored one, emitting
        // providerSelectionChanged if it differs.
        setProviderSelection(storedProviderSelection_);
    }
}

}  // namespace velto::app
