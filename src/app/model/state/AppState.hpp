#pragma once

// The one model every window reads: the workspace and its loaded prompts, the palette's
// selection, the loading and error state, the provider settings and keys, the GitHub
// connection, the sharing settings and the default-prompt installation. The application
// makes one at start and hands it to every window; it lives until the process ends.
//
// Every observed field has a getter, a setter and a change signal; a setter emits only when
// the value really changes (`prompts` and `selectedPrompt` compare every field of every
// document). Settings are read once, at construction, and written by the save operations,
// which a view calls after it assigned the field. Everything here runs on the UI thread;
// the heavy work of a load or an installation runs on a worker and hands its result back,
// and every keyring call runs, in the order asked for, on the keyring's own thread.

#include <QFuture>
#include <QObject>
#include <QThreadPool>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/AppServices.hpp"
#include "app/model/DesktopSearchIndexing.hpp"
#include "app/model/KeychainStore.hpp"
#include "app/model/Scheduler.hpp"
#include "app/model/sharing/GitHubService.hpp"
#include "app/model/state/AppPreferences.hpp"
#include "app/model/state/AppStateError.hpp"
#include "app/model/state/PromptLoading.hpp"
#include "app/model/state/PromptSearch.hpp"
#include "app/model/state/TaskbarVisibility.hpp"
#include "veltokit/foundation/Error.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto::app {

enum class SettingsTab { ai, workspace, sharing, aboutAdvanced };

inline constexpr std::array allSettingsTabs{SettingsTab::ai, SettingsTab::workspace, SettingsTab::sharing,
                                            SettingsTab::aboutAdvanced};

// Raw values "ai", "workspace", "sharing", "aboutAdvanced"; exact, case-sensitive matches.
std::string_view rawValue(SettingsTab tab);
std::optional<SettingsTab> settingsTab(std::string_view raw);

// The values a provider setting takes when nothing (or only blanks) is saved.
namespace providerDefault {
inline constexpr std::string_view openAIModel = "gpt-4o-mini";
inline constexpr std::string_view anthropicModel = "claude-3-5-sonnet-latest";
inline constexpr std::string_view ollamaModel = "llama3.2";
// The Ollama provider's default service root, as an absolute address.
std::string ollamaBaseURL();
}  // namespace providerDefault

// Reads and parses the prompts of a workspace, off the UI thread (see PromptLoading.hpp).
using WorkspaceLoader = std::function<PromptLoad(const std::string& workspacePath)>;
// Copies the default prompts from `source` into a workspace that holds none, off the UI thread.
using WorkspaceSeeder = std::function<void(const std::filesystem::path& workspace, const std::filesystem::path& source)>;

// What AppState is built from. The scheduler runs the queued start-up work (the first load
// and, once the GitHub client exists, the token check) after the constructor has returned;
// it must outlive the state.
struct AppStateDependencies {
    AppServices services;
    std::shared_ptr<SecretStore> secrets;
    AppPreferences preferences;
    Scheduler& scheduler;
    std::shared_ptr<TaskbarVisibility> taskbar;
    std::shared_ptr<DesktopSearchIndexing> desktopSearch = std::make_shared<NoDesktopSearchIndex>();
    // Tried in this order whenever the default prompts are needed.
    std::vector<std::filesystem::path> defaultPromptsFolders = defaultPromptsCandidates();
    WorkspaceLoader loadWorkspace = [](const std::string& path) { return loadWorkspacePrompts(path); };
    WorkspaceSeeder seedWorkspace = seedWorkspaceIfNeeded;
    // The one GitHub client of the process, over the same keyring. Without one, the stored
    // token is read but never checked, saved or deleted.
    std::shared_ptr<GitHubService> gitHub = nullptr;
    // How long the keyring reads of the start (the provider keys, the GitHub token) wait;
    // zero asks at once. Nothing the first window shows needs them.
    std::chrono::milliseconds keyringReadDelay{0};
};

// What the application knows of a secret's keyring item, for the Settings window's lines.
enum class KeyringItemStatus {
    unknown,     // the keyring has not answered yet
    stored,      // the item holds a text that is not empty
    absent,      // no item, or an empty one
    unreadable,  // an item is there but could not be read: an unlock was refused
    noKeyring,   // no Secret Service to read from or store in
};

class AppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<std::string> workspacePath READ workspacePath NOTIFY workspacePathChanged)
    Q_PROPERTY(std::vector<velto::PromptDocument> prompts READ prompts WRITE setPrompts NOTIFY promptsChanged)
    Q_PROPERTY(std::optional<velto::PromptDocument> selectedPrompt READ selectedPrompt WRITE setSelectedPrompt
                   NOTIFY selectedPromptChanged)
    Q_PROPERTY(bool isLoading READ isLoading WRITE setIsLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(std::optional<std::string> errorMessage READ errorMessage WRITE setErrorMessage
                   NOTIFY errorMessageChanged)
    Q_PROPERTY(std::optional<std::string> loadErrorMessage READ loadErrorMessage NOTIFY loadErrorMessageChanged)
    Q_PROPERTY(std::string openAIKey READ openAIKey WRITE setOpenAIKey NOTIFY openAIKeyChanged)
    Q_PROPERTY(std::string openAIModel READ openAIModel WRITE setOpenAIModel NOTIFY openAIModelChanged)
    Q_PROPERTY(std::string anthropicKey READ anthropicKey WRITE setAnthropicKey NOTIFY anthropicKeyChanged)
    Q_PROPERTY(std::string anthropicModel READ anthropicModel WRITE setAnthropicModel NOTIFY anthropicModelChanged)
    Q_PROPERTY(std::string ollamaModel READ ollamaModel WRITE setOllamaModel NOTIFY ollamaModelChanged)
    Q_PROPERTY(std::string ollamaBaseURL READ ollamaBaseURL WRITE setOllamaBaseURL NOTIFY ollamaBaseURLChanged)
    Q_PROPERTY(velto::app::LLMProviderSelection providerSelection READ providerSelection WRITE setProviderSelection
                   NOTIFY providerSelectionChanged)
    Q_PROPERTY(bool allowTribeRunHistory READ allowTribeRunHistory WRITE setAllowTribeRunHistory
                   NOTIFY allowTribeRunHistoryChanged)
    Q_PROPERTY(bool showDockIcon READ showDockIcon WRITE setShowDockIcon NOTIFY showDockIconChanged)
    Q_PROPERTY(velto::app::SettingsTab settingsTabSelection READ settingsTabSelection WRITE setSettingsTabSelection
                   NOTIFY settingsTabSelectionChanged)
    Q_PROPERTY(std::string githubToken READ githubToken WRITE setGithubToken NOTIFY githubTokenChanged)
    Q_PROPERTY(bool isGitHubConnected READ isGitHubConnected WRITE setIsGitHubConnected
                   NOTIFY isGitHubConnectedChanged)
    Q_PROPERTY(std::optional<std::string> githubUsername READ githubUsername WRITE setGithubUsername
                   NOTIFY githubUsernameChanged)
    Q_PROPERTY(bool defaultSecretGists READ defaultSecretGists WRITE setDefaultSecretGists
                   NOTIFY defaultSecretGistsChanged)
    Q_PROPERTY(bool allowHighConfidentialitySharing READ allowHighConfidentialitySharing
                   WRITE setAllowHighConfidentialitySharing NOTIFY allowHighConfidentialitySharingChanged)
    Q_PROPERTY(bool isInstallingDefaultPrompts READ isInstallingDefaultPrompts WRITE setIsInstallingDefaultPrompts
                   NOTIFY isInstallingDefaultPromptsChanged)
    Q_PROPERTY(std::optional<std::string> defaultPromptInstallStatus READ defaultPromptInstallStatus
                   WRITE setDefaultPromptInstallStatus NOTIFY defaultPromptInstallStatusChanged)

public:
    // The keyring items of the provider keys: one service, two accounts.
    static constexpr std::string_view openAIKeyService = keychainService;
    static constexpr std::string_view openAIKeyAccount = keychainAccount::openAIKey;
    static constexpr std::string_view anthropicKeyAccount = keychainAccount::anthropicKey;

    // Reads the settings: the saved workspace (a blank saved path counts as none: the default
    // workspace is then resolved and set), the model names and the Ollama address, the
    // provider, the two Booleans and the GitHub settings. Queues the first load on the
    // scheduler; nothing queued runs inside the constructor. Asks the keyring for the keys and
    // the GitHub token without waiting: they arrive through the event loop (a key typed
    // meanwhile is kept).
    explicit AppState(AppStateDependencies dependencies, QObject* parent = nullptr);
    ~AppState() override;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    const AppServices& services() const noexcept { return services_; }
    const std::shared_ptr<GitHubService>& gitHub() const noexcept { return gitHub_; }
    // Where loaded prompts go for the desktop's search.
    const std::shared_ptr<DesktopSearchIndexing>& desktopSearch() const noexcept { return desktopSearch_; }
    const AppPreferences& preferences() const noexcept { return preferences_; }
    // The one way to the keyring; null without one.
    const std::shared_ptr<KeyringQueue>& keyring() const noexcept { return keyring_; }
    // The provider keys for workers, known once the keyring has answered.
    const std::shared_ptr<ProviderKeys>& providerKeys() const noexcept { return providerKeys_; }

    // --- Observed fields -----------------------------------------------------------------

    // The workspace folder, as stored. Changed only by setWorkspace().
    const std::optional<std::string>& workspacePath() const noexcept { return workspacePath_; }

    // The documents of the last successful load of the current workspace, sorted by title.
    const std::vector<PromptDocument>& prompts() const noexcept { return prompts_; }
    void setPrompts(std::vector<PromptDocument> prompts);

    // The palette's selection; the selected-prompt menu commands are enabled while it is set.
    const std::optional<PromptDocument>& selectedPrompt() const noexcept { return selectedPrompt_; }
    void setSelectedPrompt(std::optional<PromptDocument> prompt);

    // A load of the current workspace is running.
    bool isLoading() const noexcept { return isLoading_; }
    void setIsLoading(bool loading);

    // The last error text: a failed load, a failed keyring write. Every load clears it.
    const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> message);

    // Why the last load of the workspace failed ("Failed to load prompts: <error>"), kept
    // until a load succeeds: the list it kept is stale while this is set. A load that left
    // out files it could not read or parse sets it too, naming them, beside its list.
    const std::optional<std::string>& loadErrorMessage() const noexcept { return loadErrorMessage_; }

    // Why the keyring item of `account` (a provider key, the GitHub token) could not be
    // stored or removed, until a later write of that item succeeds. errorMessage gets the
    // same text, but a load clears that one while the item is still not stored.
    std::optional<std::string> keyringWriteFailure(std::string_view account) const;
    // What the keyring holds for `account`, as the start's read found it and every
    // successful write of the item since left it; a failed write changes nothing here.
    KeyringItemStatus keyringItemStatus(std::string_view account) const;

    const std::string& openAIKey() const noexcept { return openAIKey_; }
    void setOpenAIKey(std::string key);
    const std::string& openAIModel() const noexcept { return openAIModel_; }
    void setOpenAIModel(std::string model);
    const std::string& anthropicKey() const noexcept { return anthropicKey_; }
    void setAnthropicKey(std::string key);
    const std::string& anthropicModel() const noexcept { return anthropicModel_; }
    void setAnthropicModel(std::string model);
    const std::string& ollamaModel() const noexcept { return ollamaModel_; }
    void setOllamaModel(std::string model);
    const std::string& ollamaBaseURL() const noexcept { return ollamaBaseURL_; }
    void setOllamaBaseURL(std::string url);
    LLMProviderSelection providerSelection() const noexcept { return providerSelection_; }
    void setProviderSelection(LLMProviderSelection selection);

    // Whether runs of prompts that have a tribe id are recorded.
    bool allowTribeRunHistory() const noexcept { return allowTribeRunHistory_; }
    void setAllowTribeRunHistory(bool allow);
    // Whether the application shows up in the taskbar ("Show App in Taskbar").
    bool showDockIcon() const noexcept { return showDockIcon_; }
    void setShowDockIcon(bool show);
    // The tab the Settings window shows.
    SettingsTab settingsTabSelection() const noexcept { return settingsTabSelection_; }
    void setSettingsTabSelection(SettingsTab tab);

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

    // The Settings action that installs the default prompts: running, and its last outcome.
    bool isInstallingDefaultPrompts() const noexcept { return isInstallingDefaultPrompts_; }
    void setIsInstallingDefaultPrompts(bool installing);
    const std::optional<std::string>& defaultPromptInstallStatus() const noexcept {
        return defaultPromptInstallStatus_;
    }
    void setDefaultPromptInstallStatus(std::optional<std::string> status);

    // --- Workspace and loading -----------------------------------------------------------

    // Asks the folder chooser for a workspace and sets it; a cancel changes nothing. The
    // future ends when the load that follows has finished (at once on a cancel).
    QFuture<void> selectWorkspace();

    // Makes `path` the workspace: stores it (field and preference), creates the folder when
    // nothing exists there (a failure is ignored), then queues the work that, on a worker,
    // copies the default prompts into it when it holds no Promptfile yet and loads it. The
    // future ends when that load has finished (or when a newer workspace made it moot).
    // A load asked for before the copy has finished joins this one: it would list a folder
    // half seeded.
    QFuture<void> setWorkspace(const std::string& path);

    // Loads the prompts of the current workspace on a worker; nothing happens without one.
    // While the default prompts are being copied into the workspace, it is the load that
    // follows the copy (its future). Otherwise it starts by setting isLoading and clearing
    // errorMessage. The newest load whose workspace is
    // still the current one applies its result (`prompts`, or "Failed to load prompts: <error>"
    // with the old list kept; a load that left out files has both, the line naming them)
    // and ends isLoading; older loads are dropped. The future ends
    // when this load has finished, whether it applied or was dropped.
    QFuture<void> loadPrompts();

    // Copies the default prompts into the workspace on a worker ("Installed N, skipped N,
    // overwritten N." or "Install failed: ..."), then reloads. isInstallingDefaultPrompts
    // holds until the reload has finished; so does the future.
    QFuture<void> installDefaultPrompts(bool overwrite);

    // The first of the default prompt folders that exists now, or nothing.
    std::optional<std::filesystem::path> bundledDefaultPromptsFolder() const;

    // --- Settings ------------------------------------------------------------------------

    // Selects the tab, then brings the Settings window up.
    void openSettings(SettingsTab tab);

    // Keys: a blank key (spaces, tabs, line breaks) removes the keyring item, any other is
    // stored as typed; the field keeps what was typed. The write is queued and its outcome
    // arrives later: a keyring failure then sets errorMessage.
    void saveOpenAIKey();
    void saveAnthropicKey();
    // Models and the Ollama address: a blank value becomes the default first; the value is
    // written as typed otherwise.
    void saveOpenAIModel();
    void saveAnthropicModel();
    void saveOllamaModel();
    void saveOllamaBaseURL();
    void saveProviderSelection();
    void saveAllowTribeRunHistory();
    // Asks the taskbar to follow showDockIcon; a refusal puts showDockIcon back to the value
    // last accepted and writes nothing.
    void saveShowDockIcon();
    // Returns whether the desktop accepted the change.
    bool applyDockIconVisibility(bool visible);
    void saveDefaultSecretGists();
    void saveAllowHighConfidentialitySharing();

    // --- GitHub connection ---------------------------------------------------------------
    // The keyring calls run one at a time in the order asked for, off the UI thread; the
    // checks run off it too. A check's answer applies only while no later check has started
    // and no disconnect has finished since it started: the state never shows a connection
    // for a token other than the one last stored.

    // Stores githubToken (a blank one deletes the item), then checks it. A keyring failure
    // sets errorMessage and changes nothing else. The future ends when the check has.
    QFuture<void> saveGitHubToken();
    // Checks githubToken with GitHub: connected with the user's login, or not connected (a
    // blank token, a rejected token, any failure; errorMessage is left alone).
    QFuture<void> validateGitHubToken();
    // Deletes the token's item; then githubToken becomes empty, isGitHubConnected false and
    // githubUsername absent, in this order. A keyring failure sets errorMessage only.
    QFuture<void> disconnectGitHub();

    // --- Search --------------------------------------------------------------------------

    // The prompts matching `query` in `scope`, in list order (see PromptSearch.hpp). Copies
    // every matching document: thousands of them cost far more than the search itself.
    std::vector<PromptDocument> filteredPrompts(std::string_view query, PromptSearchScope scope) const;
    // The same as positions in prompts(), copying nothing: what a list that follows each
    // keystroke wants.
    std::vector<std::size_t> filteredPromptPositions(std::string_view query, PromptSearchScope scope) const;
    // Up to eight completions for the search field.
    std::vector<std::string> searchSuggestions(std::string_view query, PromptSearchScope scope) const;
    PromptsByTribe promptsByTribe() const;
    // The distinct tribe ids, sorted.
    std::vector<std::string> availableTribes() const;

signals:
    void workspacePathChanged();
    void promptsChanged();
    void selectedPromptChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void loadErrorMessageChanged();
    void openAIKeyChanged();
    void openAIModelChanged();
    void anthropicKeyChanged();
    void anthropicModelChanged();
    void ollamaModelChanged();
    void ollamaBaseURLChanged();
    void providerSelectionChanged();
    void allowTribeRunHistoryChanged();
    void showDockIconChanged();
    void settingsTabSelectionChanged();
    void githubTokenChanged();
    void isGitHubConnectedChanged();
    void githubUsernameChanged();
    void defaultSecretGistsChanged();
    void allowHighConfidentialitySharingChanged();
    void isInstallingDefaultPromptsChanged();
    void defaultPromptInstallStatusChanged();
    void keyringWriteFailureChanged();
    void keyringItemStatusChanged();

private:
    void setWorkspacePath(std::optional<std::string> path);
    void assignPrompts(std::vector<PromptDocument> prompts, PromptSearchIndex index);
    // Reads the two sharing Booleans.
    void loadGitHubSettings();
    // Asks the keyring for the GitHub token; a token that arrives (even an empty one) has its
    // check queued on the scheduler.
    void readGitHubToken();
    QFuture<void> checkGitHubToken(const std::string& token);
    // Starts a load, after seeding the workspace from `seedFrom` when given.
    QFuture<void> startLoad(std::optional<std::filesystem::path> seedFrom);
    void setLoadErrorMessage(std::optional<std::string> message);
    void saveKey(const std::string& key, std::string_view account);
    // Asks the keyring for the provider keys; they apply unless a write of the key was asked
    // for meanwhile.
    void readProviderKeys();
    void publishProviderKeys();
    // Counts the writes asked for an item, so that a read answered after a write is dropped.
    std::uint64_t keyringWritesOf(std::string_view account) const;
    void countKeyringWrite(std::string_view account);
    // Records the outcome of a keyring write; a failure also becomes errorMessage.
    void keyringWriteFinished(std::string_view account, std::optional<std::string> failure);
    void setKeyringItemStatus(std::string_view account, KeyringItemStatus status);
    // The status a read found, unless a write of the item was asked for since (`asked`
    // counts the writes when the read was asked): that write's outcome tells.
    void keyringReadFinished(std::string_view account, std::uint64_t asked, const SecretLookup& found);
    void saveText(std::string& field, std::string_view fallback, std::string_view key, void (AppState::*changed)());
    void writePreference(std::string_view key, std::string_view value);
    void writePreference(std::string_view key, bool value);

    AppServices services_;
    std::shared_ptr<KeyringQueue> keyring_;
    std::shared_ptr<ProviderKeys> providerKeys_ = std::make_shared<ProviderKeys>();
    bool providerKeysArrived_ = false;
    std::map<std::string, std::uint64_t, std::less<>> keyringWrites_;
    AppPreferences preferences_;
    Scheduler& scheduler_;
    std::shared_ptr<TaskbarVisibility> taskbar_;
    std::shared_ptr<DesktopSearchIndexing> desktopSearch_;
    std::vector<std::filesystem::path> defaultPromptsFolders_;
    WorkspaceLoader loadWorkspace_;
    WorkspaceSeeder seedWorkspace_;

    std::optional<std::string> workspacePath_;
    std::vector<PromptDocument> prompts_;
    PromptSearchIndex searchIndex_;
    std::optional<PromptDocument> selectedPrompt_;
    bool isLoading_ = false;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> loadErrorMessage_;
    std::string openAIKey_;
    std::string openAIModel_{providerDefault::openAIModel};
    std::string anthropicKey_;
    std::string anthropicModel_{providerDefault::anthropicModel};
    std::string ollamaModel_{providerDefault::ollamaModel};
    std::string ollamaBaseURL_ = providerDefault::ollamaBaseURL();
    LLMProviderSelection providerSelection_ = LLMProviderSelection::openai;
    bool allowTribeRunHistory_ = false;
    bool showDockIcon_ = false;
    bool acceptedShowDockIcon_ = false;  // what the taskbar last accepted (or the stored value)
    SettingsTab settingsTabSelection_ = SettingsTab::ai;
    std::string githubToken_;
    bool isGitHubConnected_ = false;
    std::optional<std::string> githubUsername_;
    bool defaultSecretGists_ = true;
    bool allowHighConfidentialitySharing_ = false;
    bool isInstallingDefaultPrompts_ = false;
    std::optional<std::string> defaultPromptInstallStatus_;
    std::map<std::string, std::string, std::less<>> keyringFailures_;
    std::map<std::string, KeyringItemStatus, std::less<>> keyringStatuses_;

    // Numbers the loads: only the newest may apply its result.
    std::uint64_t latestLoad_ = 0;
    // The load that follows the seeding of the workspace, and whether its copy is still
    // running (cleared on the worker); a load asked for meanwhile is that load. A new
    // workspace forgets them.
    QFuture<void> seedingLoad_;
    std::shared_ptr<std::atomic<bool>> seeding_;

    std::shared_ptr<GitHubService> gitHub_;
    // Numbers the token checks; a finished disconnect moves it on too.
    std::uint64_t latestGitHubCheck_ = 0;
};

}  // namespace velto::app
