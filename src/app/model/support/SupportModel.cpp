/*
 * Holds the support window's state and runs its actions, reporting each outcome as one status
 * line. Every setter goes through `assign`, which emits `changed` only when a value really
 * differs. The workspace is resolved again at each use from the case's path and the `settings_`
 * callback. The placeholder result means no workspace is set, and reindex, support pack and
 * casefile save then refuse at once. Reindex, doctor and save run through `runInBackground`, and
 * their completions write results back into the fields. Opener and share callbacks hold a
 * `QPointer`, so an answer that arrives after the model is gone touches nothing.
 */
#include "app/model/support/SupportModel.hpp"

#include <QPointer>
#include <QPromise>
#include "app/model/Background.hpp"

#include <exception>
#include <filesystem>
#include <memory>
#include <utility>
#include <variant>

#include "app/model/state/PromptLoading.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/diagnostics/CLILinker.hpp"
#include "veltokit/foundation/Environment.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/foundation/Url.hpp"
#include "veltokit/indexing/Indexer.hpp"

namespace velto::app {

namespace {

// The index rebuild's error text, or nothing when it succeeded. Runs on a worker. The
// application's workspace is never made again once it has gone; a folder typed into the
// case is the person's own choice, made when missing.
std::optional<std::string> rebuildIndex(const std::string& workspacePath, bool applicationWorkspace) {
    // Refused before any `Workspace` is built; the returned text becomes the tail of the caller's
    // "Quick fix failed: " status.
    if (applicationWorkspace && workspaceFolderMissing(workspacePath)) return workspaceMissingError(workspacePath);
    try {
        Indexer(Workspace(workspacePath)).rebuildIndex();
        return std::nullopt;
    } catch (const std::exception& error) {
        return error.what();
    }
}

}  // namespace

DoctorRequest supportPackRequest(const std::string& workspacePath, const SupportAppSettings& settings) {
    DoctorRequest request;
    request.workspacePath = workspacePath;
    request.provider = std::string(doctorProviderName(settings.providerSelection));
    // The key is kept only when it is non-blank after trimming and the provider is not "apple": "
    // sk " gives "sk", "   " gives no key, and "auto" still receives the key.
    if (std::string key = text::trim(settings.openAIKey); !key.empty() && request.provider != "apple") {
        request.apiKey = std::move(key);
    }
    // The model is copied untrimmed and sent whatever the provider.
    request.model = settings.openAIModel;
    request.probeProvider = false;
    request.bundle = true;
    request.environment = env::processEnvironment();
    return request;
}

std::string_view flowGuidanceText(SupportFlowStep step) {
    switch (step) {
        case SupportFlowStep::quickFix: return "Run the fastest likely fix.";
        case SupportFlowStep::diagnostics: return "Collect command outputs and a support pack.";
        case SupportFlowStep::escalation: return "Prepare a concise casefile for support.";
    }
    // Reached only for a value outside the three steps; the empty view then shows no text.
    return {};
}

std::string_view primaryStepActionHelp(SupportFlowStep step) {
    switch (step) {
        case SupportFlowStep::quickFix: return "Run the selected quick-fix action";
        case SupportFlowStep::diagnostics: return "Generate a support bundle for escalation";
        case SupportFlowStep::escalation: return "Build a support casefile preview";
    }
    return {};
}

// The match ignores case, so "Support pack generation failed. Review doctor checks." is a warning,
// while "Unable to open email client." is not.
bool isWarningStatus(std::string_view status) {
    return text::lowercased(status).find("failed") != std::string::npos;
}

SupportModel::SupportModel(AppServices services, std::function<SupportAppSettings()> settings,
                           SupportModelOptions options, QObject* parent)
    : QObject(parent), services_(std::move(services)), settings_(std::move(settings)), options_(std::move(options)) {}

// The comparison comes before the move, so assigning an equal value emits nothing; every field
// written this way needs `==`.
template <typename T>
void SupportModel::assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    emit changed();
}

// Wrapping the status in an optional lets a repeated identical status emit nothing; nothing in
// this file ever resets it to empty.
void SupportModel::setStatus(std::string status) { assign(supportStatus_, std::optional<std::string>(std::move(status))); }

// --- Frame and router ---

void SupportModel::setFlowStep(SupportFlowStep step) { assign(flowStep_, step); }
void SupportModel::setCategory(SupportCategory category) { assign(category_, category); }
void SupportModel::setSurface(SupportSurface surface) { assign(surface_, surface); }

SupportQuickFixScenario SupportModel::scenario() const { return SupportQuickFixScenario::resolve(category_, surface_); }

// Writes all three fields directly so that a route emits at most one `changed` instead of up to
// three.
void SupportModel::applyRoute(const SupportRouteContext& route) {
    const bool different = flowStep_ != route.step || category_ != route.category || surface_ != route.surface;
    flowStep_ = route.step;
    category_ = route.category;
    surface_ = route.surface;
    if (different) emit changed();
}

void SupportModel::applySupportContext(const UserInfo& info) {
    // When the user info yields no route, nothing changes.
    if (const auto route = SupportRouteContext::fromUserInfo(&info)) applyRoute(*route);
}

void SupportModel::prefillWorkspacePath(const std::optional<std::string>& appWorkspacePath) {
    // Any non-blank text blocks the prefill, whether it was typed or prefilled earlier.
    if (!text::isBlank(case_.workspacePath)) return;
    // A prefilled path counts as the application's, so clearing the flag makes a later reindex or
    // pack refuse the folder once it has gone; an absent `appWorkspacePath` writes an empty
    // string.
    caseWorkspacePathTypedIn_ = false;
    assign(case_.workspacePath, appWorkspacePath.value_or(std::string()));
}

bool SupportModel::caseWorkspacePathTyped() const {
    // Clearing a typed path leaves the flag set, yet the result is false: the commands then fall
    // back to the application's path, which is treated as the application's workspace.
    return caseWorkspacePathTypedIn_ && !text::isBlank(case_.workspacePath);
}

bool SupportModel::supportStatusIsWarning() const { return supportStatus_ && isWarningStatus(*supportStatus_); }

std::string SupportModel::primaryStepActionTitle() const {
    switch (flowStep_) {
        case SupportFlowStep::quickFix: return "Run Quick Fix";
        case SupportFlowStep::diagnostics:
            return isGeneratingSupportPack_ ? "Generating Support Pack..." : "Generate Support Pack";
        case SupportFlowStep::escalation: return "Generate Casefile";
    }
    return {};
}

bool SupportModel::isPrimaryStepActionEnabled() const {
    // Disabled only while a pack is being generated on the diagnostics step; a quick fix can be
    // started again while one is still running.
    return !(flowStep_ == SupportFlowStep::diagnostics && isGeneratingSupportPack_);
}

QFuture<void> SupportModel::performPrimaryStepAction() {
    switch (flowStep_) {
        case SupportFlowStep::quickFix: return runQuickFix();
        case SupportFlowStep::diagnostics: return generateSupportPack();
        // The preview is built synchronously, so this step returns a future that is already
        // finished.
        case SupportFlowStep::escalation: generateCasefilePreview(); break;
    }
    return QtFuture::makeReadyFuture();
}

std::string SupportModel::workspacePathForCommands() const {
    return app::workspacePathForCommands(case_.workspacePath, settings_().workspacePath);
}

std::string SupportModel::preferredCommand() const { return app::preferredCommand(options_.bundledCLIPath); }

// --- Quick fix ---

QFuture<void> SupportModel::runQuickFix() {
    // The promise is shared between the returned future and the queued call, so the caller holds a
    // future before the fix has even started.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    // The choice is read when the fix starts, not when it was asked for. Dropped with the
    // model, which finishes `done` as cancelled.
    QMetaObject::invokeMethod(
        this,
        [this, promise] {
            // Finishing on cancellation as well means `done` ends whichever way the inner fix
            // ends.
            executeQuickFix(scenario().action).then([promise] { promise->finish(); }).onCanceled([promise] {
                promise->finish();
            });
        },
        Qt::QueuedConnection);
    return done;
}

QFuture<void> SupportModel::executeQuickFix(const SupportQuickAction& action) {
    switch (action.kind) {
        case SupportQuickAction::Kind::openURL: {
            const auto url = Url::parse(action.url);
            // An address that does not parse, or that `isHttp` rejects, never reaches the opener;
            // the `break` returns the ready future below.
            if (!url || !url->isHttp()) {
                setStatus("Quick fix failed: invalid URL.");
                break;
            }
            // "Opened" only once the opener has ended well or still runs after its grace:
            // xdg-open runs and fails when no application takes the address, at times only
            // after that, so a failure can follow "Opened". The fix is done at the first
            // answer; a later one only says what became of it.
            const std::string failed = "Quick fix failed: could not open " + action.url + ".";
            auto done = std::make_shared<QPromise<void>>();
            done->start();
            const bool handed = services_.fileOpener->open(
                action.url, [self = QPointer<SupportModel>(this), url = action.url, failed, done](bool opened) {
                    if (self) self->setStatus(opened ? "Opened " + url + "." : failed);
                    // The opener may answer more than once; each answer updates the status, but
                    // only the first finishes `done`.
                    if (!done->future().isFinished()) done->finish();
                });
            // When the opener does not take the address, the failure is stated at once and the
            // ready future below is returned.
            if (!handed) {
                setStatus(failed);
                break;
            }
            return done->future();
        }
        case SupportQuickAction::Kind::reindexWorkspace: return runWorkspaceReindex();
        case SupportQuickAction::Kind::installCLIAndReindex:
            installCLIAlias();
            // Whatever the link's outcome: the reindex's status replaces it.
            return runWorkspaceReindex();
    }
    return QtFuture::makeReadyFuture();
}

QFuture<void> SupportModel::runWorkspaceReindex() {
    const std::string workspacePath = workspacePathForCommands();
    // The placeholder is returned only when neither the case nor the application has a workspace
    // path.
    if (workspacePath == workspacePathPlaceholder) {
        setStatus("Quick fix failed: set a workspace path first.");
        return QtFuture::makeReadyFuture();
    }
    setStatus("Running workspace reindex...");
    return runInBackground(
        this,
        [workspacePath, applicationWorkspace = !caseWorkspacePathTyped()] {
            return rebuildIndex(workspacePath, applicationWorkspace);
        },
        [this](QFuture<std::optional<std::string>> finished) {
            const std::optional<std::string> error = finished.takeResult();
            setStatus(error ? "Quick fix failed: " + *error : "Quick fix complete: workspace index rebuilt.");
        },
        FolderLine{workspacePath});
}

void SupportModel::installCLIAlias() {
    try {
        // Both outcomes report the linker's own `targetPath`; a throw becomes a "failed" status,
        // which `isWarningStatus` marks as a warning.
        const CLILinkResult result =
            CLILinker::link(options_.cliLinkTargetPath, options_.bundledCLIPath, false, env::processEnvironment());
        setStatus((result.wasAlreadyLinked ? "CLI alias already available at " : "CLI alias installed at ") +
                  result.targetPath + ".");
    } catch (const std::exception& error) {
        setStatus("CLI alias install failed: " + std::string(error.what()));
    }
}

// --- Diagnostics ---

void SupportModel::copyDiagnosticsCommand(DiagnosticsCommand kind) {
    // Not refused when no workspace is set: the copied line then carries the placeholder for the
    // user to replace, and `preferredCommand` checks the PATH again on each copy.
    services_.clipboardWriter->copy(diagnosticsCommandLine(kind, preferredCommand(), workspacePathForCommands()));
    setStatus(std::string(diagnosticsCommandCopiedStatus(kind)));
}

void SupportModel::copyFallbackCLIPath() {
    // Pasted into a terminal, a path with blanks or shell characters stays one word.
    services_.clipboardWriter->copy(commandWord(options_.bundledCLIPath));
    setStatus("Fallback CLI path copied.");
}

QFuture<void> SupportModel::generateSupportPack() {
    // A second call returns a future that is already finished and does not wait for the running
    // pack.
    if (isGeneratingSupportPack_) return QtFuture::makeReadyFuture();
    const std::string workspacePath = workspacePathForCommands();
    if (workspacePath == workspacePathPlaceholder) {
        setStatus("Support pack failed: set a workspace path first.");
        return QtFuture::makeReadyFuture();
    }
    // Set before the worker starts, so a repeat call and `isPrimaryStepActionEnabled` both see it;
    // each branch of the completion clears it again.
    assign(isGeneratingSupportPack_, true);

    // The settings are read once, on the UI thread, and the request is copied into the worker.
    const DoctorRequest request = supportPackRequest(workspacePath, settings_());
    // The doctor writes its event log and the index into the workspace: the application's,
    // once gone, is not made again for them.
    return runInBackground(
        this,
        [request, workspacePath, context = options_.doctorContext,
         applicationWorkspace = !caseWorkspacePathTyped()]() -> std::variant<DoctorReport, std::string> {
            // The same refusal as the reindex, carried in the variant's string side so the
            // completion can tell it apart from a report.
            if (applicationWorkspace && workspaceFolderMissing(workspacePath)) {
                return workspaceMissingError(workspacePath);
            }
            return DoctorRunner::run(request, context);
        },
        [this](QFuture<std::variant<DoctorReport, std::string>> finished) {
            std::variant<DoctorReport, std::string> outcome = finished.takeResult();
            if (const std::string* refused = std::get_if<std::string>(&outcome)) {
                setStatus("Support pack failed: " + *refused);
                assign(isGeneratingSupportPack_, false);
                return;
            }
            // With 1 fail and 2 warnings the status reads "Support pack created with 1 fail(s), 2
            // warning(s): " followed by the path; "fail(s)" contains "failed" nowhere, so it is
            // not a warning.
            const DoctorReport report = std::move(std::get<DoctorReport>(outcome));
            // An absent path hides the row of an earlier pack.
            assign(generatedSupportPackPath_, report.supportPackPath);
            if (report.supportPackPath) {
                // Replaces whatever pack path the case held, including one the person typed.
                assign(case_.supportPackPath, *report.supportPackPath);
                setStatus("Support pack created with " + std::to_string(report.summary.fail) + " fail(s), " +
                          std::to_string(report.summary.warn) + " warning(s): " + *report.supportPackPath);
            } else {
                // This text contains "failed", so the status shows as a warning.
                setStatus("Support pack generation failed. Review doctor checks.");
            }
            assign(isGeneratingSupportPack_, false);
        },
        FolderLine{workspacePath});
}

void SupportModel::showSupportPackInFileManager() {
    if (!generatedSupportPackPath_) return;
    // The pack's parent folder: "/w/support/pack.zip" opens "/w/support".
    const std::string folder = std::filesystem::path(*generatedSupportPackPath_).parent_path().string();
    services_.fileOpener->openFile(folder, [self = QPointer<SupportModel>(this), folder](bool opened) {
        if (!opened && self) self->setStatus(couldNotOpenText(folder));
    });
}

void SupportModel::shareSupportPack() {
    if (generatedSupportPackPath_) shareFile(*generatedSupportPackPath_);
}

void SupportModel::shareFile(const std::string& path) {
    // A way to share that fails does so later, seconds later at times: its line replaces this one.
    services_.sharePresenter->share({path}, [self = QPointer<SupportModel>(this)](std::string failure) {
        if (self) self->setStatus(std::move(failure));
    });
    setStatus("Opened share picker.");
}

// --- Escalation ---

void SupportModel::setIssueSummary(const std::string& text) { assign(case_.issueSummary, text); }
void SupportModel::setCaseSeverity(CaseSeverity severity) { assign(case_.severity, severity); }
void SupportModel::setCaseReproducibility(CaseReproducibility reproducibility) {
    assign(case_.reproducibility, reproducibility);
}
void SupportModel::setCaseWorkspacePath(const std::string& text) {
    // Set even for blank or unchanged text; `caseWorkspacePathTyped` also checks blankness.
    caseWorkspacePathTypedIn_ = true;
    assign(case_.workspacePath, text);
}
void SupportModel::setCaseSupportPackPath(const std::string& text) { assign(case_.supportPackPath, text); }
void SupportModel::setCaseErrorText(const std::string& text) { assign(case_.errorText, text); }
void SupportModel::setCaseSteps(const std::string& text) { assign(case_.steps, text); }
void SupportModel::setCaseExpected(const std::string& text) { assign(case_.expected, text); }
void SupportModel::setCaseActual(const std::string& text) { assign(case_.actual, text); }

// Uses the resolved workspace (possibly the placeholder) and the last generated pack, not the
// case's pack-path field.
SupportCaseContext SupportModel::caseContext() const {
    return SupportCaseContext{category_, surface_, workspacePathForCommands(), preferredCommand(),
                              generatedSupportPackPath_};
}

void SupportModel::generateCasefilePreview() {
    Casefile casefile = makeCasefile(case_, caseContext(), options_.now());
    assign(casefilePreview_, std::move(casefile.text));
    assign(casefileFileName_, casefile.fileName);
    setStatus("Casefile preview ready: " + casefile.fileName);
}

QFuture<void> SupportModel::saveCasefile() {
    // An empty file name means no preview has been generated yet; an existing preview is saved as
    // it was generated, even if the case has changed since.
    if (casefileFileName_.empty()) generateCasefilePreview();
    const std::string folder = workspacePathForCommands();
    if (folder == workspacePathPlaceholder) {
        setStatus("Casefile save failed: set a workspace path first.");
        return QtFuture::makeReadyFuture();
    }
    // The name is joined onto the resolved folder: "/w" and "case.md" give "/w/case.md".
    const std::string path = (std::filesystem::path(folder) / casefileFileName_).string();
    // Written on the folder's line: a workspace on a mount that hangs holds back its own
    // work, never the window.
    return runInBackground(
        this,
        [path, text = casefilePreview_]() -> std::optional<std::string> {
            try {
                // The folder must exist already: a casefile never creates a workspace.
                files::writeAtomically(path, text);
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
            return std::nullopt;
        },
        [this, path](QFuture<std::optional<std::string>> finished) {
            const std::optional<std::string> error = finished.takeResult();
            if (error) {
                setStatus("Casefile save failed: " + *error);
                return;
            }
            // Set only on success, so a failed save leaves any earlier saved path in place.
            assign(savedCasefilePath_, std::optional<std::string>(path));
            setStatus("Casefile saved: " + path);
        },
        FolderLine{folder});
}

QFuture<void> SupportModel::shareCasefile() {
    if (savedCasefilePath_) {
        shareFile(*savedCasefilePath_);
        return QtFuture::makeReadyFuture();
    }
    // The continuation runs in the model's context; when the save failed or was refused, no path
    // exists and nothing is shared.
    return saveCasefile().then(this, [this] {
        if (savedCasefilePath_) shareFile(*savedCasefilePath_);
    });
}

void SupportModel::openSupportEmail() {
    const auto url = supportEmailURL(case_, caseContext(), savedCasefilePath_);
    if (!url) {
        setStatus("Unable to open email client.");
        return;
    }
    const bool handed = services_.fileOpener->open(*url, [self = QPointer<SupportModel>(this)](bool opened) {
        if (self) self->setStatus(opened ? "Opened email draft for support." : "Unable to open email client.");
    });
    // A refusal at hand-off and a later negative answer both give the same status line.
    if (!handed) setStatus("Unable to open email client.");
}

}  // namespace velto::app
