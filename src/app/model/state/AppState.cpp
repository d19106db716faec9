#include "app/model/state/AppState.hpp"

#include "app/model/Background.hpp"
#include "app/model/TimingLog.hpp"
#include "app/model/state/FreedMemory.hpp"
#include "app/model/state/ObservedField.hpp"
#include "app/model/state/PreferenceWrites.hpp"

#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QtGlobal>

#include <chrono>
#include <exception>
#include <initializer_list>
#include <system_error>
#include <type_traits>
#include <utility>

#include "veltokit/Workspace.hpp"
#include "veltokit/defaults/DefaultPromptInstaller.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app {

namespace fs = std::filesystem;

namespace {

// The outcome of an installation on the worker.
struct InstallOutcome {
    std::optional<InstallDefaultsResult> result;
    std::string error;
};

// The loader given, which has no use for a watcher's changes, or the real one, which writes
// the index only as they allow.
std::function<PromptLoad(const std::string&, const std::shared_ptr<WorkspaceChanges>&)> loaderOf(
    WorkspaceLoader given) {
    if (given) {
        return [load = std::move(given)](const std::string& path, const std::shared_ptr<WorkspaceChanges>&) {
            return load(path);
        };
    }
    return [](const std::string& path, const std::shared_ptr<WorkspaceChanges>& changes) {
        return loadWorkspacePrompts(path, {}, changes);
    };
}

// The lines that are there.
std::vector<std::string> presentLines(std::initializer_list<std::optional<std::string>> lines) {
    std::vector<std::string> present;
    for (const std::optional<std::string>& line : lines) {
        if (line) present.push_back(*line);
    }
    return present;
}

// The lines one under the other; none when there is none.
std::optional<std::string> joinedLines(const std::vector<std::string>& lines) {
    if (lines.empty()) return std::nullopt;
    std::string joined = lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i) joined += "\n" + lines[i];
    return joined;
}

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

AppState::AppState(AppStateDependencies dependencies, QObject* parent)
    : QObject(parent),
      services_(std::move(dependencies.services)),
      keyring_(KeyringQueue::over(std::move(dependencies.secrets))),
      preferences_(std::move(dependencies.preferences)),
      settingsFile_(checkSettingsFile(preferences_)),
      preferenceWrites_(new PreferenceWrites(preferences_.store(), this)),
      scheduler_(dependencies.scheduler),
      taskbar_(std::move(dependencies.taskbar)),
      desktopSearch_(std::move(dependencies.desktopSearch)),
      defaultPromptsFolders_(std::move(dependencies.defaultPromptsFolders)),
      loadWorkspace_(loaderOf(std::move(dependencies.loadWorkspace))),
      seedWorkspace_(std::move(dependencies.seedWorkspace)),
      providerSettings_(new ProviderSettingsState(preferences_, *preferenceWrites_, keyring_, this)),
      sharing_(new GitHubSharingState(preferences_, *preferenceWrites_, keyring_, std::move(dependencies.gitHub),
                                      scheduler_, this)) {
    // A keyring write that failed is the last error, whichever setting it was for.
    const auto showFailure = [this](const std::string& message) { setErrorMessage(message); };
    connect(providerSettings_, &ProviderSettingsState::keyringWriteFailed, this, showFailure);
    connect(sharing_, &GitHubSharingState::keyringWriteFailed, this, showFailure);
    if (!desktopSearch_) desktopSearch_ = std::make_shared<NoDesktopSearchIndex>();
    if (!seedWorkspace_) seedWorkspace_ = seedWorkspaceIfNeeded;
    connect(preferenceWrites_, &PreferenceWrites::failuresChanged, this, &AppState::settingsErrorMessageChanged);
    if (settingsFile_.problem) qWarning("%s", settingsFile_.problem->c_str());

    // A blank saved path counts as none; any other is read as the command line reads it
    // ("~" below the home folder) and used without a check. A relative one is taken below
    // the home folder and kept so, lest it ever be read against some working folder.
    const auto storedWorkspace = preferences_.string(prefkey::workspacePath);
    const auto savedWorkspace = storedWorkspace ? Workspace::savedPath(*storedWorkspace) : std::nullopt;
    // Settings that could not be read leave the saved workspace unknown: a default one would
    // be created and seeded where the person may keep nothing, so none is set.
    if (settingsFile_.known && savedWorkspace) {
        workspacePath_ = *savedWorkspace;
        const char first = text::trim(*storedWorkspace).front();
        if (first != '/' && first != '~') preferenceWrites_->write(prefkey::workspacePath, *savedWorkspace);
        QPointer<AppState> self(this);
        scheduler_.schedule(std::chrono::milliseconds(0), [self] {
            if (self) self->loadPrompts();
        });
    } else if (settingsFile_.known) {
        setWorkspace(Workspace::resolve().rootURL().string());
    }

    if (dependencies.keyringReadDelay > std::chrono::milliseconds(0)) {
        QPointer<AppState> self(this);
        scheduler_.schedule(dependencies.keyringReadDelay, [self] {
            if (!self) return;
            self->providerSettings_->readKeys();
            self->sharing_->readGitHubToken();
        });
    } else {
        providerSettings_->readKeys();
        sharing_->readGitHubToken();
    }

    allowTribeRunHistory_ = preferences_.boolean(prefkey::allowTribeRunHistory);
    storedAllowTribeRunHistory_ = allowTribeRunHistory_;
    showDockIcon_ = preferences_.boolean(prefkey::showDockIcon);
    acceptedShowDockIcon_ = showDockIcon_;

    // Once every setting is read: a write read the file whole, so it reads now, and it may
    // hold what another program wrote.
    connect(preferenceWrites_, &PreferenceWrites::stored, this, &AppState::followSettingsFile);
    if (dependencies.settingsFileQuietPeriod) {
        QPointer<AppState> self(this);
        settingsFileWatch_ = std::make_unique<SettingsFileWatch>(
            preferences_.store().fileURL(), *dependencies.settingsFileQuietPeriod, [self] {
                if (self) self->followSettingsFile();
            });
    }
    if (dependencies.workspaceQuietPeriod) {
        workspaceMonitor_ = std::make_unique<WorkspaceMonitor>(*this, *dependencies.workspaceQuietPeriod);
    }
}

AppState::~AppState() = default;

bool AppState::finishWorkspaceMonitor(QDeadlineTimer deadline) {
    return !workspaceMonitor_ || workspaceMonitor_->finish(deadline);
}

AppState::SettingsFileCheck AppState::checkSettingsFile(const AppPreferences& preferences) {
    const PreferencesRead file = preferences.store().read();
    if (file.isUsable()) return {};
    std::string problem = file.problem();
    if (!problem.ends_with('.')) problem += '.';
    if (file.status() == PreferencesRead::Status::damaged) {
        // Kept for the person to mend or compare; the next save starts a new file.
        try {
            const fs::path aside = preferences.store().setAside();
            return {problem + " It was kept as '" + aside.filename().string() +
                        "' beside it, and Velto started from its default settings.",
                    "Settings could not be read; old file kept as " + aside.filename().string(), true};
        } catch (const std::exception& error) {
            return {problem + " It could not be set aside (" + std::string(error.what()) +
                        "): Velto uses its default settings and saves none until the file is mended or removed.",
                    "Settings could not be read and were left as they are; using defaults", false};
        }
    }
    return {problem + " Velto uses its default settings and saves none until the file can be read.",
            "Settings could not be read; using defaults, saving none", false};
}

std::optional<std::string> AppState::fileNowSummary() const {
    // A file the start could not read is said by the start's line, for good.
    if (!settingsFile_.known || !settingsFileNow_) return std::nullopt;
    return std::string("Settings could not be read; using those last read, saving none");
}

std::optional<std::string> AppState::fileNowDetail() const {
    if (!settingsFile_.known || !settingsFileNow_) return std::nullopt;
    std::string problem = *settingsFileNow_;
    if (!problem.ends_with('.')) problem += '.';
    return problem + " Velto keeps the settings it read last and saves none until the file can be read again.";
}

std::vector<std::string> AppState::settingsErrorLines() const {
    return presentLines({settingsFile_.summary, fileNowSummary(), preferenceWrites_->latestFailure()});
}

std::optional<std::string> AppState::settingsErrorMessage() const { return joinedLines(settingsErrorLines()); }

std::optional<std::string> AppState::settingsErrorDetail() const {
    return joinedLines(presentLines({settingsFile_.problem, fileNowDetail(), preferenceWrites_->latestFailure()}));
}

void AppState::followSettingsFile() {
    // One read of the file for every setting; parsed again only when it changed.
    const PreferencesRead file = preferences_.store().read();
    std::optional<std::string> problem;
    if (!file.isUsable()) problem = file.problem();
    if (observed::replace(settingsFileNow_, std::move(problem))) emit settingsErrorMessageChanged();
    if (!file.isUsable()) return;
    providerSettings_->followStoredSettings(file);
    sharing_->followStoredSettings(file);
    observed::followStored(storedAllowTribeRunHistory_, allowTribeRunHistory_,
                           file.boolean(prefkey::allowTribeRunHistory).value_or(false),
                           [this](bool allow) { setAllowTribeRunHistory(allow); });
}

// --- Setters ---------------------------------------------------------------------------

void AppState::setWorkspacePath(std::optional<std::string> path) {
    if (observed::replace(workspacePath_, std::move(path))) emit workspacePathChanged();
}

void AppState::setIndexNotice(std::optional<std::string> notice) {
    if (observed::replace(indexNotice_, std::move(notice))) emit indexNoticeChanged();
}

void AppState::setPrompts(std::vector<PromptDocument> prompts) {
    PromptSearchIndex index(prompts);
    assignPrompts(std::move(prompts), std::move(index));
}

void AppState::replacePrompt(std::size_t position, PromptDocument prompt) {
    PromptDocument& loaded = prompts_.at(position);
    if (loaded == prompt) return;
    loaded = std::move(prompt);
    searchIndex_.replace(position, loaded);
    emit promptsChanged();
}

void AppState::assignPrompts(std::vector<PromptDocument> prompts, PromptSearchIndex index) {
    // A loader that made no index (a test's) gets one here.
    if (index.size() != prompts.size()) index = PromptSearchIndex(prompts);
    searchIndex_ = std::move(index);
    if (observed::replace(prompts_, std::move(prompts))) emit promptsChanged();
}

void AppState::setSelectedPrompt(std::optional<PromptDocument> prompt) {
    if (observed::replace(selectedPrompt_, std::move(prompt))) emit selectedPromptChanged();
}

void AppState::setIsLoading(bool loading) {
    if (observed::replace(isLoading_, loading)) emit isLoadingChanged();
}

void AppState::setErrorMessage(std::optional<std::string> message) {
    if (observed::replace(errorMessage_, std::move(message))) emit errorMessageChanged();
}

void AppState::setLoadErrorMessage(std::optional<std::string> message) {
    if (observed::replace(loadErrorMessage_, std::move(message))) emit loadErrorMessageChanged();
}

void AppState::setAllowTribeRunHistory(bool allow) {
    if (observed::replace(allowTribeRunHistory_, allow)) emit allowTribeRunHistoryChanged();
}

void AppState::setShowDockIcon(bool show) {
    if (observed::replace(showDockIcon_, show)) emit showDockIconChanged();
}

void AppState::setHotKeyStatus(HotKeyStatus status) {
    if (observed::replace(hotKeyStatus_, status)) emit hotKeyStatusChanged();
}

void AppState::setSettingsTabSelection(SettingsTab tab) {
    if (observed::replace(settingsTabSelection_, tab)) emit settingsTabSelectionChanged();
}

void AppState::setIsInstallingDefaultPrompts(bool installing) {
    if (observed::replace(isInstallingDefaultPrompts_, installing)) emit isInstallingDefaultPromptsChanged();
}

void AppState::setDefaultPromptInstallStatus(std::optional<std::string> status) {
    if (observed::replace(defaultPromptInstallStatus_, std::move(status))) emit defaultPromptInstallStatusChanged();
}

// --- Workspace and loading -------------------------------------------------------------

QFuture<void> AppState::selectWorkspace() {
    if (!services_.workspaceSelector) return QtFuture::makeReadyFuture();
    // Finished as the chosen folder's load lands, or at once on a cancel; a question that
    // went unanswered (its window closed) drops the promise, which finishes it too.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    QPointer<AppState> self(this);
    services_.workspaceSelector->selectDirectory(workspacePath(), [self, done](std::optional<std::string> chosen) {
        if (!self || !chosen) {
            done->finish();
            return;
        }
        self->setWorkspace(*chosen).then(QtFuture::Launch::Sync, [done] { done->finish(); });
    });
    return future;
}

QFuture<void> AppState::setWorkspace(const std::string& path) {
    setWorkspacePath(path);
    preferenceWrites_->write(prefkey::workspacePath, path);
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
        self->startLoad(self->bundledDefaultPromptsFolder(), true, true).then([done] { done->finish(); });
    });
    return future;
}

QFuture<void> AppState::loadPrompts() {
    // A load now would list a half-seeded folder and, being the newest, drop the full list
    // of the load that follows the copy: that load reads the folder later, so it is this one.
    if (workspacePath_ && seeding_ && seeding_->load()) return seedingLoad_;
    return startLoad(std::nullopt);
}

QFuture<void> AppState::refreshPrompts(std::shared_ptr<WorkspaceChanges> changes) {
    if (workspacePath_ && seeding_ && seeding_->load()) return seedingLoad_;
    return startLoad(std::nullopt, false, false, std::move(changes));
}

QFuture<void> AppState::startLoad(std::optional<fs::path> seedFrom, bool shown, bool chosen,
                                  std::shared_ptr<WorkspaceChanges> changes) {
    if (!workspacePath_) return QtFuture::makeReadyFuture();
    if (shown) {
        setIsLoading(true);
        setErrorMessage(std::nullopt);
    }
    const std::uint64_t number = ++*latestLoad_;
    const std::string path = *workspacePath_;
    const auto loader = loadWorkspace_;
    const WorkspaceSeeder seeder = seedWorkspace_;
    std::shared_ptr<std::atomic<bool>> copying;
    if (seedFrom) {
        copying = std::make_shared<std::atomic<bool>>(true);
        seeding_ = copying;
    }
    const ListArena arena = ListArena::apartFrom(promptsArena_);
    const auto work = [path, seedFrom, loader, seeder, copying, chosen, number, latest = latestLoad_, changes, arena] {
        // Made here, in the folder's line, never on the UI thread: a folder on a mount that
        // stops answering holds only its line.
        if (chosen) {
            std::error_code error;
            if (!fs::exists(fs::symlink_status(path, error))) {
                fs::create_directories(path, error);  // a failure shows when the load meets the folder
            }
        }
        if (copying) {
            try {
                seeder(path, *seedFrom);
            } catch (const std::exception&) {
                // Seeding is a courtesy: a workspace without the defaults still works.
            }
            copying->store(false);
        }
        // Its result would be dropped: loads asked for while one waits for its folder (a
        // mount that hangs) do not pile up, each to read the whole folder in turn.
        if (number != latest->load()) return PromptLoad{};
        try {
            const ListArena::Use use(arena);
            return loader(path, changes);
        } catch (const std::exception& error) {
            PromptLoad failed;
            failed.error = error.what();
            return failed;
        }
    };
    // In the line of its folder: loads of a folder that hangs hold back no other folder's.
    QFuture<void> finished = runInBackground(this, work, [this, number, path, shown, arena](QFuture<PromptLoad> finished) {
        // Taken, not copied: the list may hold thousands of documents.
        PromptLoad load = finished.takeResult();
        // Loads are not cancelled, but only the newest one, and only while its workspace is
        // still the current one, decides what the palette lists.
        if (number != *latestLoad_) return;
        const bool wasMissing = isWorkspaceMissing();
        const bool wasUnreadable = isWorkspaceUnreadable();
        if (workspacePath_ == path) {
            loadedWorkspace_ = path;
            workspaceMissing_ = load.workspaceMissing;
            workspaceUnreadable_ = load.workspaceUnreadable;
            if (load.workspaceMissing || load.workspaceUnreadable) {
                // Its prompts are gone with it, or out of reach: nothing may still offer to run
                // or edit them.
                const std::string message = "Failed to load prompts: " + *load.error;
                setErrorMessage(message);
                setLoadErrorMessage(message);
                assignPrompts({}, {});
                if (!wasMissing && !wasUnreadable) desktopSearch_->reindex(prompts_);
            } else if (load.error) {
                const std::string message = "Failed to load prompts: " + *load.error;
                setErrorMessage(message);
                setLoadErrorMessage(message);
            } else {
                // The files that could be read are listed; the line names those left out.
                std::optional<std::string> leftOut;
                if (!load.leftOut.empty()) leftOut = leftOutMessage(load.leftOut);
                if (leftOut) {
                    setErrorMessage(leftOut);
                } else if (!shown && errorMessage_ && errorMessage_ == loadErrorMessage_) {
                    setErrorMessage(std::nullopt);
                }
                setLoadErrorMessage(leftOut);
                assignPrompts(std::move(load.prompts), std::move(load.searchIndex));
                promptsArena_ = arena;
                desktopSearch_->reindex(prompts_);
                emit indexWriteTried(load.indexWritten, load.indexWriteError);
            }
        }
        if (isWorkspaceMissing() != wasMissing) emit workspaceMissingChanged();
        if (isWorkspaceUnreadable() != wasUnreadable) emit workspaceUnreadableChanged();
        setIsLoading(false);
        // The replaced list and the load's scratch are freed by now; the palette need not
        // wait for their pages to go back.
        QThreadPool::globalInstance()->start(releaseFreedMemory);
        qCInfo(timingLog, "prompts loaded: %zu", prompts_.size());
    },
                                             FolderLine{path});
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
        // The installer would make the folder again where it went away.
        if (workspaceFolderMissing(workspace.string())) {
            return InstallOutcome{std::nullopt, workspaceMissingError(workspace.string())};
        }
        try {
            return InstallOutcome{DefaultPromptInstaller::install(from, workspace, overwrite, false), {}};
        } catch (const std::exception& error) {
            return InstallOutcome{std::nullopt, error.what()};
        }
    };
    return runInBackground(
        this, work,
        [this](QFuture<InstallOutcome> finished) -> QFuture<void> {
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
        },
        FolderLine{workspace.string()});
}

void AppState::keepPaletteFailure(std::string failure) {
    paletteFailure_ = std::move(failure);
    emit paletteFailureKept();
}

std::optional<fs::path> AppState::bundledDefaultPromptsFolder() const {
    return firstExistingPath(defaultPromptsFolders_);
}

// --- Settings ----------------------------------------------------------------------------

void AppState::openSettings(SettingsTab tab) {
    setSettingsTabSelection(tab);
    if (services_.settingsOpener) services_.settingsOpener->openSettings();
}

void AppState::saveAllowTribeRunHistory() {
    if (preferenceWrites_->write(prefkey::allowTribeRunHistory, allowTribeRunHistory_)) {
        storedAllowTribeRunHistory_ = allowTribeRunHistory_;
    } else {
        setAllowTribeRunHistory(storedAllowTribeRunHistory_);
    }
}

void AppState::saveShowDockIcon() {
    const bool wanted = showDockIcon_;
    if (!applyDockIconVisibility(wanted)) {
        setShowDockIcon(acceptedShowDockIcon_);
        return;
    }
    if (preferenceWrites_->write(prefkey::showDockIcon, wanted)) {
        acceptedShowDockIcon_ = wanted;
    } else {
        // The taskbar follows what is stored, as it will at the next start.
        applyDockIconVisibility(acceptedShowDockIcon_);
        setShowDockIcon(acceptedShowDockIcon_);
    }
}

bool AppState::applyDockIconVisibility(bool visible) { return taskbar_ && taskbar_->apply(visible); }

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
