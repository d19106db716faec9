/*
 * Holds the sharing settings and the GitHub connection for the interface, emitting each change
 * signal only when its value really changes. Two preference flags are kept beside their last
 * stored copies, so a failed write rolls the field back and changes to the file are followed
 * through followStored. The token lives in the keyring: reads, saves and deletes go through the
 * keyring queue, and writes are counted so an overtaken read is ignored. Each token check takes a
 * new number and runs validateToken in the background; only the newest check sets the connected
 * flag and username.
 */
#include "app/model/sharing/GitHubSharingState.hpp"

#include <QPointer>

#include <chrono>
#include <utility>

#include "app/model/Background.hpp"
#include "app/model/state/ObservedField.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app {

GitHubSharingState::GitHubSharingState(AppPreferences preferences, PreferenceWrites& writes,
                                       std::shared_ptr<KeyringQueue> keyring, std::shared_ptr<GitHubService> gitHub,
                                       Scheduler& scheduler, QObject* parent)
    : QObject(parent),
      preferences_(std::move(preferences)),
      writes_(writes),
      keyring_(std::move(keyring)),
      gitHub_(std::move(gitHub)),
      scheduler_(scheduler) {
    // Both flags start from the preferences, and their stored copies start equal to them, so field
    // and stored copy agree until an edit or a write.
    defaultSecretGists_ = preferences_.defaultSecretGists();
    allowHighConfidentialitySharing_ = preferences_.boolean(prefkey::allowHighConfidentialitySharing);
    storedDefaultSecretGists_ = defaultSecretGists_;
    storedAllowHighConfidentialitySharing_ = allowHighConfidentialitySharing_;
}

void GitHubSharingState::setGithubToken(std::string token) {
    if (observed::replace(githubToken_, std::move(token))) emit githubTokenChanged();
}

void GitHubSharingState::setIsGitHubConnected(bool connected) {
    if (observed::replace(isGitHubConnected_, connected)) emit isGitHubConnectedChanged();
}

void GitHubSharingState::setGithubUsername(std::optional<std::string> username) {
    if (observed::replace(githubUsername_, std::move(username))) emit githubUsernameChanged();
}

void GitHubSharingState::setDefaultSecretGists(bool secret) {
    if (observed::replace(defaultSecretGists_, secret)) emit defaultSecretGistsChanged();
}

void GitHubSharingState::setAllowHighConfidentialitySharing(bool allow) {
    if (observed::replace(allowHighConfidentialitySharing_, allow)) emit allowHighConfidentialitySharingChanged();
}

std::optional<std::string> GitHubSharingState::keyringWriteFailure(std::string_view account) const {
    return keyringItems_.writeFailure(account);
}

KeyringItemStatus GitHubSharingState::keyringItemStatus(std::string_view account) const {
    return keyringItems_.status(account);
}

void GitHubSharingState::setKeyringItemStatus(std::string_view account, KeyringItemStatus status) {
    if (keyringItems_.setStatus(account, status)) emit keyringItemStatusChanged();
}

// keyringWriteFailed fires for each failure whether or not the recorded failure changed;
// keyringWriteFailureChanged fires only when it did.
void GitHubSharingState::keyringWriteFinished(std::string_view account, std::optional<std::string> failure) {
    const bool changed = keyringItems_.writeFinished(account, failure);
    if (failure) emit keyringWriteFailed(*failure);
    if (changed) emit keyringWriteFailureChanged();
}

void GitHubSharingState::saveDefaultSecretGists() {
    // A failed write puts the field back to the last value that reached the file, through the
    // setter so listeners see the revert.
    if (writes_.write(prefkey::defaultSecretGists, defaultSecretGists_)) {
        storedDefaultSecretGists_ = defaultSecretGists_;
    } else {
        setDefaultSecretGists(storedDefaultSecretGists_);
    }
}

void GitHubSharingState::saveAllowHighConfidentialitySharing() {
    if (writes_.write(prefkey::allowHighConfidentialitySharing, allowHighConfidentialitySharing_)) {
        storedAllowHighConfidentialitySharing_ = allowHighConfidentialitySharing_;
    } else {
        setAllowHighConfidentialitySharing(storedAllowHighConfidentialitySharing_);
    }
}

void GitHubSharingState::followStoredSettings(const PreferencesRead& file) {
    // An unusable file changes nothing; missing keys fall back to the defaults, secret gists on
    // and high-confidentiality sharing off.
    if (!file.isUsable()) return;
    // Read as at the start: a value of another type counts as none.
    observed::followStored(storedDefaultSecretGists_, defaultSecretGists_,
                           file.boolean(prefkey::defaultSecretGists).value_or(true),
                           [this](bool secret) { setDefaultSecretGists(secret); });
    observed::followStored(storedAllowHighConfidentialitySharing_, allowHighConfidentialitySharing_,
                           file.boolean(prefkey::allowHighConfidentialitySharing).value_or(false),
                           [this](bool allow) { setAllowHighConfidentialitySharing(allow); });
}

void GitHubSharingState::readGitHubToken() {
    // An empty stored token still counts as a token.
    if (!keyring_) return;
    // `asked` snapshots how many writes the token item has had, so a save or delete queued after
    // this read makes its answer stale.
    readOnKeyring(
        *keyring_, keyringAccount::gitHubToken, this,
        [this, asked = keyringItems_.writesOf(keyringAccount::gitHubToken)](const SecretLookup& found) {
            if (keyringItems_.readFinished(keyringAccount::gitHubToken, asked, found)) {
                emit keyringItemStatusChanged();
            }
            // A token stored, deleted or typed while the keyring was answering stays.
            if (found.outcome != SecretLookup::Outcome::found ||
                keyringItems_.writesOf(keyringAccount::gitHubToken) != asked || !githubToken_.empty()) {
                return;
            }
            // Validation is scheduled rather than run inline, and the QPointer drops it if this
            // state is destroyed before the scheduler runs it.
            setGithubToken(found.text);
            QPointer<GitHubSharingState> self(this);
            scheduler_.schedule(std::chrono::milliseconds(0), [self] {
                if (self) self->validateGitHubToken();
            });
        });
}

QFuture<void> GitHubSharingState::saveGitHubToken() {
    if (!gitHub_ || !keyring_) return QtFuture::makeReadyFuture();
    // Copies the token so the keyring work and the later check both use the value of this moment,
    // not later edits.
    const std::string token = githubToken_;
    const std::shared_ptr<GitHubService> service = gitHub_;
    // Counted before the write is queued, so a read already waiting sees its snapshot go stale and
    // leaves the field alone.
    keyringItems_.countWrite(keyringAccount::gitHubToken);
    return onKeyring(
        *keyring_, keyringAccount::gitHubToken, false, this,
        [service, token](SecretStore&) { return keyringFailure([&] { service->saveToken(token); }); },
        [this, token](std::optional<std::string> failure) -> QFuture<void> {
            const bool failed = failure.has_value();
            if (!failed) {
                // saveToken removes the item for a blank token instead of saving it, so the item
                // is then absent.
                setKeyringItemStatus(keyringAccount::gitHubToken,
                                     text::isBlank(token) ? KeyringItemStatus::absent : KeyringItemStatus::stored);
            }
            keyringWriteFinished(keyringAccount::gitHubToken, std::move(failure));
            if (failed) return QtFuture::makeReadyFuture();
            // The token just stored, not the field, which may have been edited since.
            return checkGitHubToken(token);
        });
}

QFuture<void> GitHubSharingState::validateGitHubToken() { return checkGitHubToken(githubToken_); }

QFuture<void> GitHubSharingState::checkGitHubToken(const std::string& token) {
    // Every call, even one that ends at once on a blank token, takes a new number, so an older
    // check still running can no longer answer.
    const std::uint64_t check = ++latestGitHubCheck_;
    const std::string trimmed = text::trim(token);
    // No request goes out for a blank token or a missing service: the state reads as disconnected
    // straight away.
    if (trimmed.empty() || !gitHub_) {
        setIsGitHubConnected(false);
        setGithubUsername(std::nullopt);
        return QtFuture::makeReadyFuture();
    }
    const std::shared_ptr<GitHubService> service = gitHub_;
    return runInBackground(
        this,
        [service, trimmed]() -> std::optional<std::string> {
            try {
                return service->validateToken(trimmed).login;
            } catch (...) {
                // Every failure reads as not connected, and is shown nowhere.
                return std::nullopt;
            }
        },
        [this, check](QFuture<std::optional<std::string>> finished) {
            // Answers for a token that is no longer the current one are dropped.
            if (check != latestGitHubCheck_) return;
            // A login means connected and becomes the username; nothing means disconnected and
            // clears it.
            std::optional<std::string> login = finished.takeResult();
            setIsGitHubConnected(login.has_value());
            setGithubUsername(std::move(login));
        },
        ServerLine{service->server()});
}

QFuture<void> GitHubSharingState::disconnectGitHub() {
    if (!gitHub_ || !keyring_) return QtFuture::makeReadyFuture();
    const std::shared_ptr<GitHubService> service = gitHub_;
    keyringItems_.countWrite(keyringAccount::gitHubToken);
    return onKeyring(
        *keyring_, keyringAccount::gitHubToken, false, this,
        [service](SecretStore&) { return keyringFailure([&] { service->deleteToken(); }); },
        [this](std::optional<std::string> failure) {
            const bool failed = failure.has_value();
            if (!failed) setKeyringItemStatus(keyringAccount::gitHubToken, KeyringItemStatus::absent);
            keyringWriteFinished(keyringAccount::gitHubToken, std::move(failure));
            // On a failed delete the token, status and connection are left as they were; only the
            // failure is reported.
            if (failed) return;
            // A check still running answers for the token just deleted.
            ++latestGitHubCheck_;
            // Clears the typed token too, so the field no longer shows the one just deleted.
            setGithubToken(std::string());
            setIsGitHubConnected(false);
            setGithubUsername(std::nullopt);
        });
}

}  // namespace velto::app
