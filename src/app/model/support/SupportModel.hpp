#pragma once

// Everything the support window shows and does, without its widgets: the guided flow
// (quick fix, diagnostics, escalation), the router, the escalation form and the status
// line. Nothing here is ever cleared: a status stays until the next action replaces it,
// and switching steps keeps every field. Lives on the UI thread; the workspace reindex
// and the doctor run on workers and report back here.

#include <QFuture>
#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/AppServices.hpp"
#include "app/model/Notifications.hpp"
#include "app/model/SupportRoute.hpp"
#include "app/model/state/AppPreferences.hpp"
#include "app/model/support/SupportCasefile.hpp"
#include "app/model/support/SupportCommands.hpp"
#include "app/model/support/SupportQuickFix.hpp"
#include "veltokit/diagnostics/DoctorRunner.hpp"
#include "veltokit/foundation/Iso8601.hpp"

namespace velto::app {

// What the support window reads of the application's state, at each use.
struct SupportAppSettings {
    std::optional<std::string> workspacePath;
    LLMProviderSelection providerSelection = LLMProviderSelection::openai;
    std::string openAIKey;
    std::string openAIModel;
};

// The model's ties to the system; the defaults are the real ones.
struct SupportModelOptions {
    // Source of the command-line link, and the preferred command when `velto` is not on
    // the PATH.
    std::string bundledCLIPath = app::bundledCLIPath();
    // Where the link goes; absent: the linker's own choice (/usr/local/bin or ~/bin).
    std::optional<std::string> cliLinkTargetPath;
    // The casefile's generation time.
    std::function<Instant()> now = [] { return currentInstant(); };
    DoctorContext doctorContext = DoctorContext::system();
};

// The doctor's request for a support pack of `workspacePath`: the provider as the doctor
// knows it, the OpenAI key trimmed (none when blank or for apple) and model, no probe, a
// pack in the workspace's support folder, the process environment.
DoctorRequest supportPackRequest(const std::string& workspacePath, const SupportAppSettings& settings);

// The texts that depend on the step alone.
std::string_view flowGuidanceText(SupportFlowStep step);
std::string_view primaryStepActionHelp(SupportFlowStep step);

// A status reads as a warning when it says something failed ("Quick fix failed: ...").
bool isWarningStatus(std::string_view status);

class SupportModel final : public QObject {
    Q_OBJECT

public:
    // `settings` is asked whenever the application's workspace, provider or key is needed.
    SupportModel(AppServices services, std::function<SupportAppSettings()> settings,
                 SupportModelOptions options = {}, QObject* parent = nullptr);

    // The default preview, before anything is generated.
    static constexpr std::string_view initialCasefilePreview = "Press \"Generate Casefile\" to preview markdown.";

    // --- Frame and router ---
    SupportFlowStep flowStep() const { return flowStep_; }
    SupportCategory category() const { return category_; }
    SupportSurface surface() const { return surface_; }
    void setFlowStep(SupportFlowStep step);
    void setCategory(SupportCategory category);
    void setSurface(SupportSurface surface);
    // The scenario of the current category and surface (title and detail of the router).
    SupportQuickFixScenario scenario() const;

    // A route switches step, category and surface, nothing else; no action runs.
    void applyRoute(const SupportRouteContext& route);
    // The user info of "velto.requestSupportContext": a route when it names a step, else
    // nothing changes.
    void applySupportContext(const UserInfo& info);

    // Called when the window comes on screen (with the application's workspace path) and
    // whenever that path changes (with the new one): fills the case's workspace path only
    // while it is blank, so a typed path is never overwritten.
    void prefillWorkspacePath(const std::optional<std::string>& appWorkspacePath);

    // The status line: present only while it holds text.
    const std::optional<std::string>& supportStatus() const { return supportStatus_; }
    bool supportStatusIsWarning() const;

    std::string primaryStepActionTitle() const;
    bool isPrimaryStepActionEnabled() const;
    // The toolbar's button: the quick fix, a support pack or the casefile preview.
    QFuture<void> performPrimaryStepAction();

    // Trimmed case path ("~" expanded), else the application's, else "<workspace-path>".
    std::string workspacePathForCommands() const;
    // "velto" when it is on the PATH, else the `velto` beside the application.
    std::string preferredCommand() const;

    // --- Quick fix ---
    // Resolves the scenario from the category and surface as they are when it runs (a
    // later turn of the event loop), then runs its action.
    QFuture<void> runQuickFix();
    QFuture<void> executeQuickFix(const SupportQuickAction& action);
    // Rebuilds and writes the index of workspacePathForCommands() on a worker. The
    // application's prompt list is not reloaded. The application's workspace (the case's
    // path left blank, or as prefilled) is not made again once it has gone: the status
    // says it is missing. A path typed into the case is made when missing.
    QFuture<void> runWorkspaceReindex();
    // Links `velto` onto the PATH, never replacing anything else found there.
    void installCLIAlias();

    // --- Diagnostics ---
    void copyDiagnosticsCommand(DiagnosticsCommand kind);
    // Copies the `velto` beside the application.
    void copyFallbackCLIPath();
    bool isGeneratingSupportPack() const { return isGeneratingSupportPack_; }
    const std::optional<std::string>& generatedSupportPackPath() const { return generatedSupportPackPath_; }
    // Runs the doctor on a worker and writes a pack (no keys, no environment values). A
    // call while one runs does nothing. The application's workspace, once gone, is refused
    // as the reindex refuses it.
    QFuture<void> generateSupportPack();
    // Opens the folder that holds the latest pack; the status stays, unless the folder
    // could not be opened ("Could not open <folder>.", also when that is heard late).
    void showSupportPackInFileManager();
    void shareSupportPack();

    // --- Escalation ---
    const SupportCase& supportCase() const { return case_; }
    void setIssueSummary(const std::string& text);
    void setCaseSeverity(CaseSeverity severity);
    void setCaseReproducibility(CaseReproducibility reproducibility);
    void setCaseWorkspacePath(const std::string& text);
    void setCaseSupportPackPath(const std::string& text);
    void setCaseErrorText(const std::string& text);
    void setCaseSteps(const std::string& text);
    void setCaseExpected(const std::string& text);
    void setCaseActual(const std::string& text);

    const std::string& generatedCasefilePreview() const { return casefilePreview_; }
    const std::string& generatedCasefileFileName() const { return casefileFileName_; }
    // Where the casefile was last saved.
    const std::optional<std::string>& savedCasefilePath() const { return savedCasefilePath_; }

    void generateCasefilePreview();
    // Saves the last preview (generating one first when there is none) into the
    // workspace folder, atomically, off the window's thread; the folder is not created. The
    // future ends once the save has.
    QFuture<void> saveCasefile();
    // Shares the saved casefile, saving first when none is saved.
    QFuture<void> shareCasefile();
    // Opens a mail draft to support that names the saved casefile.
    void openSupportEmail();

signals:
    // Any field above changed.
    void changed();

private:
    template <typename T>
    void assign(T& field, T value);
    void setStatus(std::string status);
    void shareFile(const std::string& path);
    SupportCaseContext caseContext() const;
    // Whether the case's workspace path is one the person typed, not the application's.
    bool caseWorkspacePathTyped() const;

    AppServices services_;
    std::function<SupportAppSettings()> settings_;
    SupportModelOptions options_;

    SupportFlowStep flowStep_ = SupportFlowStep::quickFix;
    SupportCategory category_ = SupportCategory::core;
    SupportSurface surface_ = SupportSurface::app;
    std::optional<std::string> supportStatus_;
    bool isGeneratingSupportPack_ = false;
    std::optional<std::string> generatedSupportPackPath_;
    std::string casefilePreview_{initialCasefilePreview};
    std::string casefileFileName_;
    std::optional<std::string> savedCasefilePath_;
    SupportCase case_;
    bool caseWorkspacePathTypedIn_ = false;
};

}  // namespace velto::app
