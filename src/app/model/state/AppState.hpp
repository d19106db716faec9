#pragma once

// The one model every window reads: the workspace and its loaded prompts, the palette's
// selection, the loading and error state and the default-prompt installation, with the few
// settings that belong to the application as a whole (run history of tribes, the taskbar
// entry, the Settings tab shown). It makes and owns the provider settings
// (ProviderSettingsState) and the GitHub and sharing state (GitHubSharingState), which share
// its keyring and whose keyring failures become its errorMessage. The application makes one
// at start and hands it to every window; it lives until the process ends.
//
// Every observed field has a getter, a setter and a change signal; a setter emits only when
// the value really changes (`prompts` and `selectedPrompt` compare every field of every
// document). Settings are read at construction and again by followSettingsFile, and written
// by the save operations, which a view calls after it assigned the field; a save that fails
// puts the field back to what is stored (but for the workspace, which stays in use) and is
// kept in preferenceWrites() until a later save of that setting succeeds. Everything here
// runs on the UI thread; the heavy work of a load or an installation runs on a worker and
// hands its result back, and every keyring call runs, in the order asked for, on the
// keyring's own thread.

#include <QDeadlineTimer>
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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/AppServices.hpp"
#include "app/model/DesktopSearchIndexing.hpp"
#include "app/model/KeyringQueue.hpp"
#include "app/model/Scheduler.hpp"
#include "app/model/sharing/GitHubService.hpp"
#include "app/model/sharing/GitHubSharingState.hpp"
#include "app/model/state/AppPreferences.hpp"
#include "app/model/state/AppStateError.hpp"
#include "app/model/state/HotKeyStatus.hpp"
#include "app/model/state/ListArena.hpp"
#include "app/model/state/PreferenceWrites.hpp"
#include "app/model/state/PromptLoading.hpp"
#include "app/model/state/PromptSearch.hpp"
#include "app/model/state/ProviderSettingsState.hpp"
#include "app/model/state/SettingsFileWatch.hpp"
#include "app/model/state/TaskbarVisibility.hpp"
#include "app/model/state/WorkspaceMonitor.hpp"
#include "veltokit/foundation/Error.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto::app {

enum class SettingsTab { ai, workspace, sharing, aboutAdvanced };

inline constexpr std::array allSettingsTabs{SettingsTab::ai, SettingsTab::workspace, SettingsTab::sharing,
                                            SettingsTab::aboutAdvanced};

// Raw values "ai", "workspace", "sharing", "aboutAdvanced"; exact, case-sensitive matches.
std::string_view rawValue(SettingsTab tab);
std::optional<SettingsTab> settingsTab(std::string_view raw);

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
    // None: loadWorkspacePrompts, which also writes the index when changes allow it.
    WorkspaceLoader loadWorkspace = {};
    WorkspaceSeeder seedWorkspace = seedWorkspaceIfNeeded;
    // The one GitHub client of the process, over the same keyring. Without one, the stored
    // token is read but never checked, saved or deleted.
    std::shared_ptr<GitHubService> gitHub = nullptr;
    // How long the keyring reads of the start (the provider keys, the GitHub token) wait;
    // zero asks at once. Nothing the first window shows needs them.
    std::chrono::milliseconds keyringReadDelay{0};
    // When set, the workspace is watched and its prompts reloaded this long after each burst
    // of changes (WorkspaceMonitor); none watches nothing.
    std::optional<std::chrono::milliseconds> workspaceQuietPeriod = std::nullopt;
    // When set, the settings file is watched and read again (followSettingsFile) this long
    // after each burst of changes to it; none watches nothing.
    std::optional<std::chrono::milliseconds> settingsFileQuietPeriod = std::nullopt;
};

class AppState : public QObject {
    Q_OBJECT

public:
    // Reads the settings: the saved workspace (a blank saved path counts as none: the default
    // workspace is then resolved and set), the provider settings, the two Booleans and the
    // sharing settings. Queues the first load on the scheduler; nothing queued runs inside the
    // constructor. Asks the keyring for the keys and the GitHub token without waiting: they
    // arrive through the event loop (a key typed meanwhile is kept).
    //
    // A settings file that is damaged (not a JSON object) is first set aside beside itself
    // and the start goes on from the default settings; one that cannot be read, or a damaged
    // one that could not be set aside, is left alone: the settings are then the defaults, no
    // workspace is set (the saved one is unknown) and every save fails. settingsFileProblem
    // says which file and why.
    explicit AppState(AppStateDependencies dependencies, QObject* parent = nullptr);
    ~AppState() override;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    const AppServices& services() const noexcept { return services_; }
    ProviderSettingsState& providerSettings() noexcept { return *providerSettings_; }
    const ProviderSettingsState& providerSettings() const noexcept { return *providerSettings_; }
    GitHubSharingState& sharing() noexcept { return *sharing_; }
    const GitHubSharingState& sharing() const noexcept { return *sharing_; }
    // Where loaded prompts go for the desktop's search.
    const std::shared_ptr<DesktopSearchIndexing>& desktopSearch() const noexcept { return desktopSearch_; }
    const AppPreferences& preferences() const noexcept { return preferences_; }
    // The one way to the keyring; null without one.
    const std::shared_ptr<KeyringQueue>& keyring() const noexcept { return keyring_; }
    // Every save of a setting, and the failures of those that could not be stored.
    PreferenceWrites& preferenceWrites() noexcept { return *preferenceWrites_; }
    const PreferenceWrites& preferenceWrites() const noexcept { return *preferenceWrites_; }

    // What the start found wrong with the settings file: which file, why, and what became
    // of it. Fixed for the process's life.
    const std::optional<std::string>& settingsFileProblem() const noexcept { return settingsFile_.problem; }
    // The application's line about its settings, in words that fit one line: what the start
    // found wrong with the file in short (that it could not be read, and the name it was kept
    // under), then that the file cannot be read now while the last reading found it so (unless
    // the start said so already), then the failure of the save that failed last while that
    // setting's saves still fail. Changes signal settingsErrorMessageChanged.
    std::optional<std::string> settingsErrorMessage() const;
    // The same lines one by one: a path or a reason in one of them may hold a line break of
    // its own.
    std::vector<std::string> settingsErrorLines() const;
    // The same in full, with the problems in place of their summaries: for a tooltip.
    std::optional<std::string> settingsErrorDetail() const;

    // The one reading of the settings file while the application runs, before every run and
    // new Promptfile, as Settings opens and as the palette opens, and as the file changes when
    // it is watched: a file that reads gives its values to the settings that follow it (the
    // provider settings, the run history of tribes and the sharing settings; each but one with
    // an unsaved edit, or being typed in), so that Settings shows what the next run uses. A
    // file damaged or unreadable now changes none of them: they stay as last read, the
    // palette's line says so until it reads again, and saves fail without writing (the file
    // is neither overwritten nor set aside while the application runs). The workspace, the hot
    // key and the taskbar entry are read at the start and set in Settings.
    void followSettingsFile();

    // What watches the workspace; none unless the dependencies asked for it.
    const WorkspaceMonitor* workspaceMonitor() const noexcept { return workspaceMonitor_.get(); }
    // At quit: stops watching the workspace and waits for the watch's thread until `deadline`
    // (WorkspaceMonitor::finish). False when it is still busy then: the state must not be
    // destroyed, the application ends without tearing down.
    bool finishWorkspaceMonitor(QDeadlineTimer deadline);

    // --- Observed fields -----------------------------------------------------------------

    // The workspace folder, as stored. Changed only by setWorkspace().
    const std::optional<std::string>& workspacePath() const noexcept { return workspacePath_; }

    // The documents of the last successful load of the current workspace, sorted by title.
    const std::vector<PromptDocument>& prompts() const noexcept { return prompts_; }
    void setPrompts(std::vector<PromptDocument> prompts);
    // Takes `prompt` for the one at `position` in place: the others are neither copied nor
    // compared, and the list keeps its order until the next load sorts it again.
    void replacePrompt(std::size_t position, PromptDocument prompt);

    // The palette's selection; the selected-prompt menu commands are enabled while it is set.
    const std::optional<PromptDocument>& selectedPrompt() const noexcept { return selectedPrompt_; }
    void setSelectedPrompt(std::optional<PromptDocument> prompt);

    // A load of the current workspace is running.
    bool isLoading() const noexcept { return isLoading_; }
    void setIsLoading(bool loading);

    // The last error text: a failed load, a failed keyring write (of a provider key or the
    // GitHub token). Every load clears it.
    const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> message);

    // Why the last load of the workspace failed ("Failed to load prompts: <error>"), kept
    // until a load succeeds: the list it kept is stale while this is set. A load that left
    // out files it could not read or parse sets it too, naming them, beside its list.
    const std::optional<std::string>& loadErrorMessage() const noexcept { return loadErrorMessage_; }
    // A load of the current workspace has applied its result (its list, or its failure):
    // prompts() and loadErrorMessage() are of this workspace.
    bool hasLoadedWorkspace() const noexcept { return workspacePath_ && loadedWorkspace_ == workspacePath_; }
    // The last load of the current workspace found its folder missing (moved away, deleted,
    // on a drive not mounted). Changes signal workspaceMissingChanged.
    bool isWorkspaceMissing() const noexcept { return hasLoadedWorkspace() && workspaceMissing_; }
    // The last load of the current workspace found its folder there but not to be read (its
    // permissions, or those of a folder above it): as for a missing one, its prompts left the
    // list. Changes signal workspaceUnreadableChanged.
    bool isWorkspaceUnreadable() const noexcept { return hasLoadedWorkspace() && workspaceUnreadable_; }

    // What the palette's line says of the index: that a write failed and is tried again, or
    // that the index is in step with the workspace again. Set by the workspace's monitor.
    const std::optional<std::string>& indexNotice() const noexcept { return indexNotice_; }
    void setIndexNotice(std::optional<std::string> notice);

    // Whether runs of prompts that have a tribe id are recorded.
    bool allowTribeRunHistory() const noexcept { return allowTribeRunHistory_; }
    void setAllowTribeRunHistory(bool allow);
    // Whether the application shows up in the taskbar ("Show App in Taskbar").
    bool showDockIcon() const noexcept { return showDockIcon_; }
    void setShowDockIcon(bool show);
    // Whether the palette's hot key is held; the application delegate says so after each
    // registration.
    HotKeyStatus hotKeyStatus() const noexcept { return hotKeyStatus_; }
    void setHotKeyStatus(HotKeyStatus status);
    // The tab the Settings window shows.
    SettingsTab settingsTabSelection() const noexcept { return settingsTabSelection_; }
    void setSettingsTabSelection(SettingsTab tab);

    // The Settings action that installs the default prompts: running, and its last outcome.
    bool isInstallingDefaultPrompts() const noexcept { return isInstallingDefaultPrompts_; }
    void setIsInstallingDefaultPrompts(bool installing);
    const std::optional<std::string>& defaultPromptInstallStatus() const noexcept {
        return defaultPromptInstallStatus_;
    }
    void setDefaultPromptInstallStatus(std::optional<std::string> status);

    // --- Workspace and loading -----------------------------------------------------------

    // Asks the folder chooser for a workspace and sets it once chosen; a cancel changes
    // nothing. The future ends when the load that follows has finished (as soon as the
    // chooser is cancelled or goes unanswered).
    QFuture<void> selectWorkspace();

    // Makes `path` the workspace: stores it (field and preference; a preference that cannot
    // be written leaves the folder in use until the application ends), creates the folder when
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
    // and ends isLoading; older loads are dropped. A load never makes the workspace folder:
    // one that has gone is said to be missing, and its prompts leave the list (and the
    // desktop's search), since none of them can be read, copied or edited any more; so do
    // those of a folder that may not be read, which is said to be unreadable. The
    // future ends when this load has finished, whether it applied or was dropped.
    QFuture<void> loadPrompts();

    // A load for a change on disk that nobody asked to see: as loadPrompts(), but isLoading
    // and errorMessage are left alone while it runs, so the list stays on screen. Its result
    // is applied as any load's; when it succeeds, the error of the load it mends goes. With
    // `changes`, those a watcher saw, the index is written only as they allow.
    QFuture<void> refreshPrompts(std::shared_ptr<WorkspaceChanges> changes = nullptr);

    // Copies the default prompts into the workspace on a worker ("Installed N, skipped N,
    // overwritten N." or "Install failed: ..."; a workspace folder that has gone is not made
    // again but said to be missing), then reloads. isInstallingDefaultPrompts
    // holds until the reload has finished; so does the future.
    QFuture<void> installDefaultPrompts(bool overwrite);

    // The first of the default prompt folders that exists now, or nothing.
    std::optional<std::filesystem::path> bundledDefaultPromptsFolder() const;

    // A failure that came once the surface that asked had gone (an opener that fails after
    // seconds: the palette's Ctrl+E, the new prompt's editor, a gist opened from a sheet
    // since closed): kept for the palette, which shows it on its line as its own, at once
    // when one is open (paletteFailureKept), else when one opens.
    void keepPaletteFailure(std::string failure);
    std::optional<std::string> takePaletteFailure() { return std::exchange(paletteFailure_, std::nullopt); }

    // --- Settings ------------------------------------------------------------------------

    // Selects the tab, then brings the Settings window up.
    void openSettings(SettingsTab tab);

    void saveAllowTribeRunHistory();
    // Asks the taskbar to follow showDockIcon; a refusal puts showDockIcon back to the value
    // last accepted and writes nothing. A write that fails puts both back.
    void saveShowDockIcon();
    // Returns whether the desktop accepted the change.
    bool applyDockIconVisibility(bool visible);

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
    void workspaceMissingChanged();
    void workspaceUnreadableChanged();
    // A load that listed the workspace wrote the index (`written`), or failed to and why (a
    // full disk, a cache folder that may not be written), or neither (it had no need, or the
    // changes on disk did not allow it): so that the workspace's monitor tries a failed write
    // again.
    void indexWriteTried(bool written, const std::optional<std::string>& failure);
    void indexNoticeChanged();
    void allowTribeRunHistoryChanged();
    void showDockIconChanged();
    void hotKeyStatusChanged();
    void settingsTabSelectionChanged();
    void isInstallingDefaultPromptsChanged();
    void defaultPromptInstallStatusChanged();
    void settingsErrorMessageChanged();
    void paletteFailureKept();

private:
    void setWorkspacePath(std::optional<std::string> path);
    void assignPrompts(std::vector<PromptDocument> prompts, PromptSearchIndex index);
    // Starts a load, after seeding the workspace from `seedFrom` when given; a load not
    // `shown` leaves isLoading and errorMessage alone until its result.
    // `chosen`: the workspace was just chosen, and its folder is made first when missing.
    QFuture<void> startLoad(std::optional<std::filesystem::path> seedFrom, bool shown = true, bool chosen = false,
                            std::shared_ptr<WorkspaceChanges> changes = nullptr);
    void setLoadErrorMessage(std::optional<std::string> message);

    // What the start found of the settings file.
    struct SettingsFileCheck {
        std::optional<std::string> problem;
        // The problem in words that fit the palette's line.
        std::optional<std::string> summary;
        // The saved settings are known: the file was read, or there was none, or the damaged
        // one was set aside and the defaults are what is saved now.
        bool known = true;
    };
    static SettingsFileCheck checkSettingsFile(const AppPreferences& preferences);
    // The summary and the problem of the file as followSettingsFile last found it.
    std::optional<std::string> fileNowSummary() const;
    std::optional<std::string> fileNowDetail() const;

    AppServices services_;
    std::shared_ptr<KeyringQueue> keyring_;
    AppPreferences preferences_;
    // Found (and a damaged file set aside) before any object below reads a setting.
    SettingsFileCheck settingsFile_;
    // What is wrong with the file as followSettingsFile last read it: none while it reads.
    std::optional<std::string> settingsFileNow_;
    PreferenceWrites* preferenceWrites_ = nullptr;
    Scheduler& scheduler_;
    std::shared_ptr<TaskbarVisibility> taskbar_;
    std::shared_ptr<DesktopSearchIndexing> desktopSearch_;
    std::vector<std::filesystem::path> defaultPromptsFolders_;
    // The given loader, which has no use for the changes, or loadWorkspacePrompts.
    std::function<PromptLoad(const std::string& path, const std::shared_ptr<WorkspaceChanges>& changes)>
        loadWorkspace_;
    WorkspaceSeeder seedWorkspace_;

    std::optional<std::string> workspacePath_;
    std::vector<PromptDocument> prompts_;
    PromptSearchIndex searchIndex_;
    ListArena promptsArena_;  // where the last load's list, and its search index, were built
    std::optional<PromptDocument> selectedPrompt_;
    bool isLoading_ = false;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> loadErrorMessage_;
    bool workspaceMissing_ = false;  // of the workspace whose load applied last
    bool workspaceUnreadable_ = false;  // the same
    std::optional<std::string> indexNotice_;
    bool allowTribeRunHistory_ = false;
    bool showDockIcon_ = false;
    bool acceptedShowDockIcon_ = false;  // what the taskbar last accepted and was stored
    bool storedAllowTribeRunHistory_ = false;
    HotKeyStatus hotKeyStatus_ = HotKeyStatus::notHeld;
    SettingsTab settingsTabSelection_ = SettingsTab::ai;
    bool isInstallingDefaultPrompts_ = false;
    std::optional<std::string> defaultPromptInstallStatus_;
    std::optional<std::string> paletteFailure_;

    // Numbers the loads: only the newest may apply its result, and one that has not begun
    // reading when a newer one is asked for does not read at all (its worker reads this).
    std::shared_ptr<std::atomic<std::uint64_t>> latestLoad_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    // The workspace whose load applied last.
    std::optional<std::string> loadedWorkspace_;
    // The load that follows the seeding of the workspace, and whether its copy is still
    // running (cleared on the worker); a load asked for meanwhile is that load. A new
    // workspace forgets them.
    QFuture<void> seedingLoad_;
    std::shared_ptr<std::atomic<bool>> seeding_;

    // Children of this object, made in the constructor.
    ProviderSettingsState* providerSettings_ = nullptr;
    GitHubSharingState* sharing_ = nullptr;
    std::unique_ptr<SettingsFileWatch> settingsFileWatch_;
    // Last, so that it stops before anything it reloads goes away.
    std::unique_ptr<WorkspaceMonitor> workspaceMonitor_;
};

}  // namespace velto::app
