#include "app/model/state/AppState.hpp"

#include "app/model/Background.hpp"
#include "app/model/TimingLog.hpp"
#include "app/model/state/FreedMemory.hpp"

#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QtGlobal>

#include <chrono>
#include <exception>
#include <system_error>
#include <type_traits>
#include <utility>

#include "veltokit/Workspace.hpp"
#include "veltokit/defaults/DefaultPromptInstaller.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/providers/OllamaProvider.hpp"

namespace velto::app {

namespace fs = std::filesystem;

namespace {

// Texts compare as a person reads them: canonically equivalent texts are the same value.
bool same(const std::string& a, const std::string& b) { return text::canonicalEquals(a, b); }
bool same(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return text::canonicalEquals(*a, *b);
}
template <class T>
bool same(const T& a, const T& b) {
    return a == b;
}

// Stores `value` and tells whether observers should hear of it.
template <class T>
bool replace(T& field, T value) {
    const bool changed = !same(field, value);
    field = std::move(value);
    return changed;
}

// A keyring write on the keyring's thread: the error's text, or nothing when it succeeded.
std::optional<std::string> keyringFailure(const std::function<void()>& write) {
    try {
        write();
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

// `call` runs on the keyring's thread in its turn; `finish` then gets its result on the UI
// thread, in a later turn of the event loop, only while `owner` exists (the hand-back goes
// to the application object, as in Background.hpp). The future ends when `finish` has (or
// the future it returns has), or at once when the call is dropped unrun: a write that a
// later one replaced, a closed keyring, an owner gone.
template <class Call, class Finish>
QFuture<void> onKeyring(KeyringQueue& keyring, std::string_view account, bool replaceable, QObject* owner,
                        Call call, Finish finish) {
    using Result = std::invoke_result_t<Call&, SecretStore&>;
    using Finished = std::invoke_result_t<Finish&, Result>;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    KeyringQueue::Call job = [guard = QPointer<QObject>(owner), call = std::move(call), finish = std::move(finish),
                              done, deliver = keyring.deliverer()](SecretStore& store) mutable {
        auto result = std::make_shared<Result>(call(store));
        // Once the queue is closed the application may be going: the result is dropped.
        deliver([&] {
            QCoreApplication* application = QCoreApplication::instance();
            if (!application) return;
            QMetaObject::invokeMethod(
                application,
                [guard, finish = std::move(finish), done, result]() mutable {
                    if (guard.isNull()) {
                        done->finish();
                        return;
                    }
                    if constexpr (std::is_void_v<Finished>) {
                        finish(std::move(*result));
                        done->finish();
                    } else {
                        finish(std::move(*result))
                            .then([done] { done->finish(); })
                            .onCanceled([done] { done->finish(); });
                    }
                },
                Qt::QueuedConnection);
        });
    };
    if (replaceable) {
        keyring.enqueueWrite(account, std::move(job));
    } else {
        keyring.enqueue(account, std::move(job));
    }
    return future;
}

// The outcome of an installation on the worker.
struct InstallOutcome {
    std::optional<InstallDefaultsResult> result;
    std::string error;
};

}  // namespace

std::string_view rawValue(SettingsTab tab) {
    switch (tab) {
        case SettingsTab::ai: return "ai";
        case SettingsTab::workspace: return "workspace";
        case SettingsTab::sharing: return "sharing";
        case SettingsTab::aboutAdvanced: return "aboutAdvanced";
    }
    return {};
}

std::optional<SettingsTab> settingsTab(std::string_view raw) {
    for (SettingsTab tab : allSettingsTabs) {
        if (rawValue(tab) == raw) return tab;
    }
    return std::nullopt;
}

std::string providerDefault::ollamaBaseURL() { return OllamaProvider::defaultBaseURL().text(); }

AppState::AppState(AppStateDependencies dependencies, QObject* parent)
    : QObject(parent),
      services_(std::move(dependencies.services)),
      keyring_(KeyringQueue::over(std::move(dependencies.secrets))),
      preferences_(std::move(dependencies.preferences)),
      scheduler_(dependencies.scheduler),
      taskbar_(std::move(dependencies.taskbar)),
      desktopSearch_(std::move(dependencies.desktopSearch)),
      defaultPromptsFolders_(std::move(dependencies.defaultPromptsFolders)),
      loadWorkspace_(std::move(dependencies.loadWorkspace)),
      seedWorkspace_(std::move(dependencies.seedWorkspace)),
      gitHub_(std::move(dependencies.gitHub)) {
    if (!desktopSearch_) desktopSearch_ = std::make_shared<NoDesktopSearchIndex>();
    if (!loadWorkspace_) loadWorkspace_ = [](const std::string& path) { return loadWorkspacePrompts(path); };
    if (!seedWorkspace_) seedWorkspace_ = seedWorkspaceIfNeeded;

    // A blank saved path counts as none; any other is read as the command line reads it
    // ("~" below the home folder) and used without a check. A relative one is taken below
    // the home folder and kept so, lest it ever be read against some working folder.
    const auto storedWorkspace = preferences_.string(prefkey::workspacePath);
    const auto savedWorkspace = storedWorkspace ? Workspace::savedPath(*storedWorkspace) : std::nullopt;
    if (savedWorkspace) {
        workspacePath_ = *savedWorkspace;
        const char first = text::trim(*storedWorkspace).front();
        if (first != '/' && first != '~') writePreference(prefkey::workspacePath, *savedWorkspace);
        QPointer<AppState> self(this);
        scheduler_.schedule(std::chrono::milliseconds(0), [self] {
            if (self) self->loadPrompts();
        });
    } else {
        setWorkspace(Workspace::resolve().rootURL().string());
    }

    // An empty saved text keeps the default; anything else is taken as it is.
    const auto readText = [this](std::string_view key, std::string& field) {
        if (auto value = preferences_.string(key); value && !value->empty()) field = std::move(*value);
    };
    readText(prefkey::openaiModel, openAIModel_);
    readText(prefkey::anthropicModel, anthropicModel_);
    readText(prefkey::ollamaModel, ollamaModel_);
    readText(prefkey::ollamaBaseURL, ollamaBaseURL_);

    const auto savedProvider = preferences_.string(prefkey::provider);
    providerSelection_ =
        savedProvider ? llmProviderSelection(*savedProvider).value_or(LLMProviderSelection::openai)
                      : LLMProviderSelection::openai;
    // The on-device model does not exist here: a saved "apple" becomes auto, for good.
    if (providerSelection_ == LLMProviderSelection::apple) {
        providerSelection_ = LLMProviderSelection::auto_;
        writePreference(prefkey::provider, rawValue(providerSelection_));
    }

    if (dependencies.keyringReadDelay > std::chrono::milliseconds(0)) {
        QPointer<AppState> self(this);
        scheduler_.schedule(dependencies.keyringReadDelay, [self] {
            if (!self) return;
            self->readProviderKeys();
            self->readGitHubToken();
        });
    } else {
        readProviderKeys();
        readGitHubToken();
    }

    allowTribeRunHistory_ = preferences_.boolean(prefkey::allowTribeRunHistory);
    showDockIcon_ = preferences_.boolean(prefkey::showDockIcon);
    acceptedShowDockIcon_ = showDockIcon_;

    loadGitHubSettings();
}

// Workers still waiting for the keys go on without them.
AppState::~AppState() { providerKeys_->close(); }

// --- Setters ---------------------------------------------------------------------------

void AppState::setWorkspacePath(std::optional<std::string> path) {
    if (replace(workspacePath_, std::move(path))) emit workspacePathChanged();
}

void AppState::setPrompts(std::vector<PromptDocument> prompts) {
    PromptSearchIndex index(prompts);
    assignPrompts(std::move(prompts), std::move(index));
}

void AppState::assignPrompts(std::vector<PromptDocument> prompts, PromptSearchIndex index) {
    // A loader that made no index (a test's) gets one here.
    if (index.size() != prompts.size()) index = PromptSearchIndex(prompts);
    searchIndex_ = std::move(index);
    if (replace(prompts_, std::move(prompts))) emit promptsChanged();
}

void AppState::setSelectedPrompt(std::optional<PromptDocument> prompt) {
    if (replace(selectedPrompt_, std::move(prompt))) emit selectedPromptChanged();
}

void AppState::setIsLoading(bool loading) {
    if (replace(isLoading_, loading)) emit isLoadingChanged();
}

void AppState::setErrorMessage(std::optional<std::string> message) {
    if (replace(errorMessage_, std::move(message))) emit errorMessageChanged();
}

void AppState::setLoadErrorMessage(std::optional<std::string> message) {
    if (replace(loadErrorMessage_, std::move(message))) emit loadErrorMessageChanged();
}

void AppState::setOpenAIKey(std::string key) {
    if (replace(openAIKey_, std::move(key))) emit openAIKeyChanged();
    publishProviderKeys();
}

void AppState::setOpenAIModel(std::string model) {
    if (replace(openAIModel_, std::move(model))) emit openAIModelChanged();
}

void AppState::setAnthropicKey(std::string key) {
    if (replace(anthropicKey_, std::move(key))) emit anthropicKeyChanged();
    publishProviderKeys();
}

void AppState::setAnthropicModel(std::string model) {
    if (replace(anthropicModel_, std::move(model))) emit anthropicModelChanged();
}

void AppState::setOllamaModel(std::string model) {
    if (replace(ollamaModel_, std::move(model))) emit ollamaModelChanged();
}

void AppState::setOllamaBaseURL(std::string url) {
    if (replace(ollamaBaseURL_, std::move(url))) emit ollamaBaseURLChanged();
}

void AppState::setProviderSelection(LLMProviderSelection selection) {
    if (replace(providerSelection_, selection)) emit providerSelectionChanged();
}

void AppState::setAllowTribeRunHistory(bool allow) {
    if (replace(allowTribeRunHistory_, allow)) emit allowTribeRunHistoryChanged();
}

void AppState::setShowDockIcon(bool show) {
    if (replace(showDockIcon_, show)) emit showDockIconChanged();
}

void AppState::setSettingsTabSelection(SettingsTab tab) {
    if (replace(settingsTabSelection_, tab)) emit settingsTabSelectionChanged();
}

void AppState::setGithubToken(std::string token) {
    if (replace(githubToken_, std::move(token))) emit githubTokenChanged();
}

void AppState::setIsGitHubConnected(bool connected) {
    if (replace(isGitHubConnected_, connected)) emit isGitHubConnectedChanged();
}

void AppState::setGithubUsername(std::optional<std::string> username) {
    if (replace(githubUsername_, std::move(username))) emit githubUsernameChanged();
}

void AppState::setDefaultSecretGists(bool secret) {
    if (replace(defaultSecretGists_, secret)) emit defaultSecretGistsChanged();
}

void AppState::setAllowHighConfidentialitySharing(bool allow) {
    if (replace(allowHighConfidentialitySharing_, allow)) emit allowHighConfidentialitySharingChanged();
}

void AppState::setIsInstallingDefaultPrompts(bool installing) {
    if (replace(isInstallingDefaultPrompts_, installing)) emit isInstallingDefaultPromptsChanged();
}

void AppState::setDefaultPromptInstallStatus(std::optional<std::string> status) {
    if (replace(defaultPromptInstallStatus_, std::move(status))) emit defaultPromptInstallStatusChanged();
}

// --- Workspace and loading -------------------------------------------------------------

QFuture<void> AppState::selectWorkspace() {
    const auto chosen = services_.workspaceSelector ? services_.workspaceSelector->selectDirectory(workspacePath()) : std::nullopt;
    if (!chosen) return QtFuture::makeReadyFuture();
    return setWorkspace(*chosen);
}

QFuture<void> AppState::setWorkspace(const std::string& path) {
    setWorkspacePath(path);
    writePreference(prefkey::workspacePath, path);
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) {
        fs::create_directories(path, error);  // a failure shows when the load meets the folder
    }
    // The old workspace's copy may run on; nothing waits for it any more.
    seeding_.reset();

    // Seeding scans the folder, which may be huge: it runs on the load's worker, first.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    QPointer<AppState> self(this);
    scheduler_.schedule(std::chrono::milliseconds(0), [self, path, done] {
        // A workspace chosen since has queued its own seed and load.
        if (!self || self->workspacePath_ != path) {
            done->finish();
            return;
        }
        self->startLoad(self->bundledDefaultPromptsFolder()).then([done] { done->finish(); });
    });
    return future;
}

QFuture<void> AppState::loadPrompts() {
    // A load now would list a half-seeded folder and, being the newest, drop the full list
    // of the load that follows the copy: that load reads the folder later, so it is this one.
    if (workspacePath_ && seeding_ && seeding_->load()) return seedingLoad_;
    return startLoad(std::nullopt);
}

QFuture<void> AppState::startLoad(std::optional<fs::path> seedFrom) {
    if (!workspacePath_) return QtFuture::makeReadyFuture();
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    const std::uint64_t number = ++latestLoad_;
    const std::string path = *workspacePath_;
    const WorkspaceLoader loader = loadWorkspace_;
    const WorkspaceSeeder seeder = seedWorkspace_;
    std::shared_ptr<std::atomic<bool>> copying;
    if (seedFrom) {
        copying = std::make_shared<std::atomic<bool>>(true);
        seeding_ = copying;
    }
    const auto work = [path, seedFrom, loader, seeder, copying] {
        if (copying) {
            try {
                seeder(path, *seedFrom);
            } catch (const std::exception&) {
                // Seeding is a courtesy: a workspace without the defaults still works.
            }
            copying->store(false);
        }
        try {
            return loader(path);
        } catch (const std::exception& error) {
            PromptLoad failed;
            failed.error = error.what();
            return failed;
        }
    };
    QFuture<void> finished = runInBackground(this, work, [this, number, path](QFuture<PromptLoad> finished) {
        // Taken, not copied: the list may hold thousands of documents.
        PromptLoad load = finished.takeResult();
        // Loads are not cancelled, but only the newest one, and only while its workspace is
        // still the current one, decides what the palette lists.
        if (number != latestLoad_) return;
        if (workspacePath_ == path) {
            if (load.error) {
                const std::string message = "Failed to load prompts: " + *load.error;
                setErrorMessage(message);
                setLoadErrorMessage(message);
            } else {
                // The files that could be read are listed; the line names those left out.
                std::optional<std::string> leftOut;
                if (!load.leftOut.empty()) leftOut = leftOutMessage(load.leftOut);
                if (leftOut) setErrorMessage(leftOut);
                setLoadErrorMessage(leftOut);
                assignPrompts(std::move(load.prompts), std::move(load.searchIndex));
                desktopSearch_->reindex(prompts_);
            }
        }
        setIsLoading(false);
        // The replaced list and the load's scratch are freed by now; the palette need not
        // wait for their pages to go back.
        QThreadPool::globalInstance()->start(releaseFreedMemory);
        qCInfo(timingLog, "prompts loaded: %zu", prompts_.size());
    });
    if (copying) seedingLoad_ = finished;
    return finished;
}

QFuture<void> AppState::installDefaultPrompts(bool overwrite) {
    if (!workspacePath_) {
        setDefaultPromptInstallStatus("Install failed: workspace not set.");
        return QtFuture::makeReadyFuture();
    }
    const auto source = bundledDefaultPromptsFolder();
    if (!source) {
        setDefaultPromptInstallStatus("Install failed: bundled default prompts not found.");
        return QtFuture::makeReadyFuture();
    }
    setIsInstallingDefaultPrompts(true);
    setDefaultPromptInstallStatus(std::nullopt);
    const fs::path workspace = *workspacePath_;
    const fs::path from = *source;
    const auto work = [from, workspace, overwrite] {
        try {
            return InstallOutcome{DefaultPromptInstaller::install(from, workspace, overwrite, false), {}};
        } catch (const std::exception& error) {
            return InstallOutcome{std::nullopt, error.what()};
        }
    };
    return runInBackground(this, work, [this](QFuture<InstallOutcome> finished) -> QFuture<void> {
               const InstallOutcome outcome = finished.takeResult();
               if (!outcome.result) {
                   setDefaultPromptInstallStatus("Install failed: " + outcome.error);
                   setIsInstallingDefaultPrompts(false);
                   return QtFuture::makeReadyFuture();
               }
               const InstallDefaultsResult& result = *outcome.result;
               setDefaultPromptInstallStatus("Installed " + std::to_string(result.installedCount()) + ", skipped " +
                                             std::to_string(result.skippedCount()) + ", overwritten " +
                                             std::to_string(result.overwrittenCount()) + ".");
               QPointer<AppState> self(this);
               return loadPrompts().then([self] {
                   if (self) self->setIsInstallingDefaultPrompts(false);
               });
           });
}

std::optional<fs::path> AppState::bundledDefaultPromptsFolder() const {
    return firstExistingPath(defaultPromptsFolders_);
}

// --- Settings ----------------------------------------------------------------------------

void AppState::openSettings(SettingsTab tab) {
    setSettingsTabSelection(tab);
    if (services_.settingsOpener) services_.settingsOpener->openSettings();
}

void AppState::saveKey(const std::string& key, std::string_view account) {
    if (!keyring_) return;
    countKeyringWrite(account);
    onKeyring(
        *keyring_, account, true, this,
        [key, account = std::string(account)](SecretStore& store) {
            return keyringFailure([&] {
                if (text::isBlank(key)) {
                    store.remove(openAIKeyService, account);
                } else {
                    store.save(key, openAIKeyService, account);
                }
            });
        },
        [this, account = std::string(account), blank = text::isBlank(key)](std::optional<std::string> failure) {
            if (!failure) setKeyringItemStatus(account, blank ? KeyringItemStatus::absent : KeyringItemStatus::stored);
            keyringWriteFinished(account, std::move(failure));
        });
}

void AppState::readProviderKeys() {
    if (!keyring_) {
        providerKeysArrived_ = true;
        publishProviderKeys();
        return;
    }
    const auto read = [this](std::string_view account, const std::string& (AppState::*get)() const,
                             void (AppState::*set)(std::string), bool last) {
        onKeyring(
            *keyring_, account, false, this,
            [account = std::string(account)](SecretStore& store) { return store.lookup(openAIKeyService, account); },
            [this, account = std::string(account), asked = keyringWritesOf(account), before = (this->*get)(), get,
             set, last](const SecretLookup& found) {
                keyringReadFinished(account, asked, found);
                // A key typed while the keyring was still answering stays, stored or not.
                if (keyringWritesOf(account) == asked && (this->*get)() == before) (this->*set)(found.text);
                if (last) {
                    providerKeysArrived_ = true;
                    publishProviderKeys();
                }
            });
    };
    read(openAIKeyAccount, &AppState::openAIKey, &AppState::setOpenAIKey, false);
    read(anthropicKeyAccount, &AppState::anthropicKey, &AppState::setAnthropicKey, true);
}

void AppState::publishProviderKeys() {
    if (providerKeysArrived_) providerKeys_->set({openAIKey_, anthropicKey_});
}

std::uint64_t AppState::keyringWritesOf(std::string_view account) const {
    const auto found = keyringWrites_.find(account);
    return found == keyringWrites_.end() ? 0 : found->second;
}

void AppState::countKeyringWrite(std::string_view account) {
    ++keyringWrites_[std::string(account)];
}

std::optional<std::string> AppState::keyringWriteFailure(std::string_view account) const {
    const auto found = keyringFailures_.find(account);
    if (found == keyringFailures_.end()) return std::nullopt;
    return found->second;
}

KeyringItemStatus AppState::keyringItemStatus(std::string_view account) const {
    const auto found = keyringStatuses_.find(account);
    return found == keyringStatuses_.end() ? KeyringItemStatus::unknown : found->second;
}

void AppState::setKeyringItemStatus(std::string_view account, KeyringItemStatus status) {
    if (keyringItemStatus(account) == status) return;
    keyringStatuses_.insert_or_assign(std::string(account), status);
    emit keyringItemStatusChanged();
}

void AppState::keyringReadFinished(std::string_view account, std::uint64_t asked, const SecretLookup& found) {
    if (keyringWritesOf(account) != asked) return;
    switch (found.outcome) {
        case SecretLookup::Outcome::found:
            setKeyringItemStatus(account, found.text.empty() ? KeyringItemStatus::absent : KeyringItemStatus::stored);
            break;
        case SecretLookup::Outcome::absent: setKeyringItemStatus(account, KeyringItemStatus::absent); break;
        case SecretLookup::Outcome::unreadable: setKeyringItemStatus(account, KeyringItemStatus::unreadable); break;
        case SecretLookup::Outcome::noKeyring: setKeyringItemStatus(account, KeyringItemStatus::noKeyring); break;
    }
}

void AppState::keyringWriteFinished(std::string_view account, std::optional<std::string> failure) {
    const auto found = keyringFailures_.find(account);
    const bool changed = failure ? found == keyringFailures_.end() || found->second != *failure
                                 : found != keyringFailures_.end();
    if (failure) {
        keyringFailures_.insert_or_assign(std::string(account), *failure);
        setErrorMessage(std::move(failure));
    } else if (found != keyringFailures_.end()) {
        keyringFailures_.erase(found);
    }
    if (changed) emit keyringWriteFailureChanged();
}

void AppState::saveOpenAIKey() { saveKey(openAIKey_, openAIKeyAccount); }
void AppState::saveAnthropicKey() { saveKey(anthropicKey_, anthropicKeyAccount); }

void AppState::saveText(std::string& field, std::string_view fallback, std::string_view key,
                        void (AppState::*changed)()) {
    if (text::isBlank(field) && replace(field, std::string(fallback))) emit(this->*changed)();
    writePreference(key, field);
}

void AppState::saveOpenAIModel() {
    saveText(openAIModel_, providerDefault::openAIModel, prefkey::openaiModel, &AppState::openAIModelChanged);
}

void AppState::saveAnthropicModel() {
    saveText(anthropicModel_, providerDefault::anthropicModel, prefkey::anthropicModel,
             &AppState::anthropicModelChanged);
}

void AppState::saveOllamaModel() {
    saveText(ollamaModel_, providerDefault::ollamaModel, prefkey::ollamaModel, &AppState::ollamaModelChanged);
}

void AppState::saveOllamaBaseURL() {
    saveText(ollamaBaseURL_, providerDefault::ollamaBaseURL(), prefkey::ollamaBaseURL,
             &AppState::ollamaBaseURLChanged);
}

void AppState::saveProviderSelection() { writePreference(prefkey::provider, rawValue(providerSelection_)); }

void AppState::saveAllowTribeRunHistory() { writePreference(prefkey::allowTribeRunHistory, allowTribeRunHistory_); }

void AppState::saveShowDockIcon() {
    const bool wanted = showDockIcon_;
    if (applyDockIconVisibility(wanted)) {
        acceptedShowDockIcon_ = wanted;
        writePreference(prefkey::showDockIcon, wanted);
    } else {
        setShowDockIcon(acceptedShowDockIcon_);
    }
}

bool AppState::applyDockIconVisibility(bool visible) { return taskbar_ && taskbar_->apply(visible); }

void AppState::saveDefaultSecretGists() { writePreference(prefkey::defaultSecretGists, defaultSecretGists_); }

void AppState::saveAllowHighConfidentialitySharing() {
    writePreference(prefkey::allowHighConfidentialitySharing, allowHighConfidentialitySharing_);
}

void AppState::loadGitHubSettings() {
    defaultSecretGists_ = preferences_.defaultSecretGists();
    allowHighConfidentialitySharing_ = preferences_.boolean(prefkey::allowHighConfidentialitySharing);
}

void AppState::readGitHubToken() {
    // An empty stored token still counts as a token.
    if (keyring_) {
        onKeyring(
            *keyring_, keychainAccount::gitHubToken, false, this,
            [](SecretStore& store) { return store.lookup(keychainService, keychainAccount::gitHubToken); },
            [this, asked = keyringWritesOf(keychainAccount::gitHubToken)](const SecretLookup& found) {
                keyringReadFinished(keychainAccount::gitHubToken, asked, found);
                // A token stored, deleted or typed while the keyring was answering stays.
                if (found.outcome != SecretLookup::Outcome::found ||
                    keyringWritesOf(keychainAccount::gitHubToken) != asked || !githubToken_.empty()) {
                    return;
                }
                setGithubToken(found.text);
                QPointer<AppState> self(this);
                scheduler_.schedule(std::chrono::milliseconds(0), [self] {
                    if (self) self->validateGitHubToken();
                });
            });
    }
}

// --- GitHub connection -------------------------------------------------------------------

QFuture<void> AppState::saveGitHubToken() {
    if (!gitHub_ || !keyring_) return QtFuture::makeReadyFuture();
    const std::string token = githubToken_;
    const std::shared_ptr<GitHubService> service = gitHub_;
    countKeyringWrite(keychainAccount::gitHubToken);
    return onKeyring(
               *keyring_, keychainAccount::gitHubToken, false, this,
               [service, token](SecretStore&) { return keyringFailure([&] { service->saveToken(token); }); },
               [this, token](std::optional<std::string> failure) -> QFuture<void> {
                   const bool failed = failure.has_value();
                   if (!failed) {
                       setKeyringItemStatus(keychainAccount::gitHubToken, text::isBlank(token)
                                                                               ? KeyringItemStatus::absent
                                                                               : KeyringItemStatus::stored);
                   }
                   keyringWriteFinished(keychainAccount::gitHubToken, std::move(failure));
                   if (failed) return QtFuture::makeReadyFuture();
                   // The token just stored, not the field, which may have been edited since.
                   return checkGitHubToken(token);
               });
}

QFuture<void> AppState::validateGitHubToken() { return checkGitHubToken(githubToken_); }

QFuture<void> AppState::checkGitHubToken(const std::string& token) {
    const std::uint64_t check = ++latestGitHubCheck_;
    const std::string trimmed = text::trim(token);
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
            std::optional<std::string> login = finished.takeResult();
            setIsGitHubConnected(login.has_value());
            setGithubUsername(std::move(login));
        });
}

QFuture<void> AppState::disconnectGitHub() {
    if (!gitHub_ || !keyring_) return QtFuture::makeReadyFuture();
    const std::shared_ptr<GitHubService> service = gitHub_;
    countKeyringWrite(keychainAccount::gitHubToken);
    return onKeyring(
        *keyring_, keychainAccount::gitHubToken, false, this,
        [service](SecretStore&) { return keyringFailure([&] { service->deleteToken(); }); },
        [this](std::optional<std::string> failure) {
            const bool failed = failure.has_value();
            if (!failed) setKeyringItemStatus(keychainAccount::gitHubToken, KeyringItemStatus::absent);
            keyringWriteFinished(keychainAccount::gitHubToken, std::move(failure));
            if (failed) return;
            // A check still running answers for the token just deleted.
            ++latestGitHubCheck_;
            setGithubToken(std::string());
            setIsGitHubConnected(false);
            setGithubUsername(std::nullopt);
        });
}

namespace {

// The preferences file is the only place a setting lives: a write that fails is said on
// standard error (standard output belongs to the load's report lines).
template <class Value>
void writeOrWarn(Preferences& store, std::string_view key, Value value) {
    try {
        store.set(key, value);
    } catch (const std::exception& error) {
        qWarning("Could not save %.*s: %s", static_cast<int>(key.size()), key.data(), error.what());
    }
}

}  // namespace

void AppState::writePreference(std::string_view key, std::string_view value) {
    writeOrWarn(preferences_.store(), key, value);
}

void AppState::writePreference(std::string_view key, bool value) { writeOrWarn(preferences_.store(), key, value); }

// --- Search ------------------------------------------------------------------------------

std::vector<PromptDocument> AppState::filteredPrompts(std::string_view query, PromptSearchScope scope) const {
    return app::filteredPrompts(prompts_, searchIndex_, query, scope);
}

std::vector<std::size_t> AppState::filteredPromptPositions(std::string_view query, PromptSearchScope scope) const {
    return searchIndex_.matches(query, scope);
}

std::vector<std::string> AppState::searchSuggestions(std::string_view query, PromptSearchScope scope) const {
    return searchIndex_.suggestions(prompts_, query, scope);
}

PromptsByTribe AppState::promptsByTribe() const { return app::promptsByTribe(prompts_); }

std::vector<std::string> AppState::availableTribes() const { return app::availableTribes(prompts_); }

}  // namespace velto::app
