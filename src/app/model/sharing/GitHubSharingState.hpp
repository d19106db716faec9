#pragma once

// The GitHub connection and the sharing settings: the token (typed, or read from the
// keyring), whether GitHub accepted it and for whom, and the two sharing settings. The
// application state makes one at start; Settings' Sharing tab and the share menus use it.
//
// Every field has a getter, a setter and a change signal; a setter emits only when the value
// really changes. The keyring calls run one at a time in the order asked for, off the UI
// thread; the checks run off it too. A check's answer applies only while no later check has
// started and no disconnect has finished since it started: the state never shows a
// connection for a token other than the one last stored.

#include <QFuture>
#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/KeyringQueue.hpp"
#include "app/model/Scheduler.hpp"
#include "app/model/sharing/GitHubService.hpp"
#include "app/model/state/AppPreferences.hpp"
#include "app/model/state/KeyringItems.hpp"
#include "app/model/state/PreferenceWrites.hpp"

namespace velto::app {

class GitHubSharingState : public QObject {
    Q_OBJECT

public:
    // Reads the two sharing settings. Without a GitHub client the stored token is read but
    // never checked, saved or deleted. The scheduler runs the token check once a token has
    // been read; it must outlive this object.
    GitHubSharingState(AppPreferences preferences, PreferenceWrites& writes, std::shared_ptr<KeyringQueue> keyring,
                       std::shared_ptr<GitHubService> gitHub, Scheduler& scheduler, QObject* parent = nullptr);
    GitHubSharingState(const GitHubSharingState&) = delete;
    GitHubSharingState& operator=(const GitHubSharingState&) = delete;

    // The one GitHub client of the process; null without one.
    const std::shared_ptr<GitHubService>& gitHub() const noexcept { return gitHub_; }

    // The GitHub token as typed or as read from the keyring; empty when there is none.
    const std::string& githubToken() const noexcept { return githubToken_; }
    void setGithubToken(std::string token);
    // True only after GitHub accepted the current token.
    bool isGitHubConnected() const noexcept { return isGitHubConnected_; }
    void setIsGitHubConnected(bool connected);
    // The login GitHub returned for the token; absent when not connected.
    const std::optional<std::string>& githubUsername() const noexcept { return githubUsername_; }
    void setGithubUsername(std::optional<std::string> username);
    bool defaultSecretGists() const noexcept { return defaultSecretGists_; }
    void setDefaultSecretGists(bool secret);
    // Whether prompts of high confidentiality may be shared.
    bool allowHighConfidentialitySharing() const noexcept { return allowHighConfidentialitySharing_; }
    void setAllowHighConfidentialitySharing(bool allow);

    // Why the token's keyring item could not be stored or removed, until a later write of it
    // succeeds; and what the keyring holds for it (see KeyringItems).
    std::optional<std::string> keyringWriteFailure(std::string_view account) const;
    KeyringItemStatus keyringItemStatus(std::string_view account) const;

    // A write that fails (kept in the application's PreferenceWrites) puts the setting back
    // to the value stored.
    void saveDefaultSecretGists();
    void saveAllowHighConfidentialitySharing();
    // Takes the two settings as `file` (a usable reading of the settings file) holds them,
    // when it was changed since they were read or written here.
    void followStoredSettings(const PreferencesRead& file);

    // Asks the keyring for the token without waiting; a token that arrives (even an empty
    // one) has its check queued on the scheduler, unless a token was stored, deleted or
    // typed meanwhile.
    void readGitHubToken();
    // Stores githubToken (a blank one deletes the item), then checks it. A keyring failure
    // emits keyringWriteFailed and changes nothing else. The future ends when the check has.
    QFuture<void> saveGitHubToken();
    // Checks githubToken with GitHub: connected with the user's login, or not connected (a
    // blank token, a rejected token, any failure; nothing is reported).
    QFuture<void> validateGitHubToken();
    // Deletes the token's item; then githubToken becomes empty, isGitHubConnected false and
    // githubUsername absent, in this order. A keyring failure emits keyringWriteFailed only.
    QFuture<void> disconnectGitHub();

signals:
    void githubTokenChanged();
    void isGitHubConnectedChanged();
    void githubUsernameChanged();
    void defaultSecretGistsChanged();
    void allowHighConfidentialitySharingChanged();
    void keyringWriteFailureChanged();
    void keyringItemStatusChanged();
    // A keyring write of the token failed, with the error's text.
    void keyringWriteFailed(const std::string& message);

private:
    QFuture<void> checkGitHubToken(const std::string& token);
    void setKeyringItemStatus(std::string_view account, KeyringItemStatus status);
    void keyringWriteFinished(std::string_view account, std::optional<std::string> failure);

    AppPreferences preferences_;
    PreferenceWrites& writes_;
    std::shared_ptr<KeyringQueue> keyring_;
    std::shared_ptr<GitHubService> gitHub_;
    Scheduler& scheduler_;
    KeyringItems keyringItems_;

    std::string githubToken_;
    bool isGitHubConnected_ = false;
    std::optional<std::string> githubUsername_;
    bool defaultSecretGists_ = true;
    bool allowHighConfidentialitySharing_ = false;
    // The two settings as they are stored: read at start, or written since.
    bool storedDefaultSecretGists_ = true;
    bool storedAllowHighConfidentialitySharing_ = false;
    // Numbers the token checks; a finished disconnect moves it on too.
    std::uint64_t latestGitHubCheck_ = 0;
};

}  // namespace velto::app
