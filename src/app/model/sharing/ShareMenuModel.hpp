#pragma once

// The run sheet's share menu without its widgets: which items it offers and which are
// enabled, what each item does, and the one-file gist of the prompt with its result alert.
// One model per menu; it lives as long as the run sheet that shows it.
//
// A gist creation outlives the menu: closing the sheet does not stop it, but its outcome
// never reaches a menu that is gone, and its address then never reaches the clipboard (the
// person may have copied something else since): the palette's line says it instead.

#include <QFuture>
#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/AppContext.hpp"
#include "app/model/Background.hpp"
#include "app/model/sharing/GistSharing.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto::app {

class GitHubService;

// The gist's file name from the prompt's title: lower-cased, " " and "/" made "-", every
// character that is neither a letter, a number, "-" nor "_" dropped (no merging, no
// trimming), then ".velto.md".
std::string gistFilename(std::string_view title);

// "Velto prompt: <title>", then " — <goal>" when the prompt has a goal, even an empty one.
std::string gistDescription(const PromptDocument& prompt);

// What the palette's line says of a gist whose sheet closed before it was made: its address,
// not copied, or why it failed.
std::string closedSheetGistNotice(const GistOutcome& outcome);

// The button's tooltip.
std::string_view shareMenuToolTip(bool isGitHubConnected);

// The note under the create items while they are blocked.
inline constexpr std::string_view highConfidentialityNote = "High confidentiality prompts cannot be shared";

// Reads the Promptfile at the prompt's path now and makes ready the request that creates a
// gist of that text, to GitHub's server, unless the text or the loaded copy is of high
// confidentiality while such sharing is off (then it has failed with ShareMenuError, and
// nothing is sent), or the file cannot be read. Blocks; safe on a worker; never throws.
ServerRequest<GistOutcome> preparePromptGist(std::shared_ptr<const GitHubService> service, const PromptDocument& prompt,
                                             bool isPublic, const std::string& token,
                                             bool allowHighConfidentialitySharing);

class ShareMenuModel final : public QObject {
    Q_OBJECT

public:
    explicit ShareMenuModel(AppContext& context, QObject* parent = nullptr);

    // The prompt of the run sheet; until one is set every item does nothing.
    const std::optional<PromptDocument>& prompt() const noexcept { return prompt_; }
    void setPrompt(PromptDocument prompt);
    // The last run's output; "Copy Output" is offered only while it is present and not empty.
    void setOutput(std::optional<std::string> output);
    // The same, kept shared with the run sheet's model rather than copied.
    void setOutput(std::shared_ptr<const std::string> output);

    std::string_view toolTip() const;
    bool isGitHubConnected() const;
    bool showsCopyOutput() const;
    // The prompt is of high confidentiality and such sharing is off: the create items are
    // disabled and the note is shown.
    bool isHighConfidentialityBlocked() const;
    bool canCreateGist() const;
    bool isCreatingGist() const noexcept { return isCreatingGist_; }

    // "Share...": the Promptfile itself, when a file exists at its path. A way to share that
    // then fails, also seconds later, is said by shareFailed, or on the palette's line once
    // the menu has gone.
    void shareViaSystemPicker();
    void copyPrompt();
    void copyOutput();
    void copyFilePath();
    // "Sharing Settings..." and "Connect GitHub...".
    void openSharingSettings();
    void openHelp(SupportFlowStep step);

    // Starts a gist of the Promptfile as it is on disk. Does nothing without a prompt, with an
    // empty token, while a creation runs or while the prompt is blocked. The future ends when
    // the outcome has been applied (or dropped, the menu being gone).
    QFuture<void> createGist(bool isPublic);

    // The outcome of the last creation; only the next creation replaces it.
    const std::optional<GistOutcome>& gistResult() const noexcept { return gistResult_; }
    bool showingGistAlert() const noexcept { return showingGistAlert_; }
    // "GitHub Gist" with the outcome of the last creation.
    SharingAlert gistAlert() const;
    // Does what the chosen button does, then the alert is closed. A gist page that "Open in
    // Browser" could not open, also seconds later, is said by gistPageNotOpened, or on the
    // palette's line once the menu has gone.
    void answerGistAlert(AlertButton button);
    // "GitHub Gist" with the failure ("Could not open <address>.") and "OK".
    static SharingAlert gistPageFailureAlert(const std::string& failure);
    // "Share" with the failure of a way to share ("Could not open <folder>.") and "OK".
    static SharingAlert shareFailureAlert(const std::string& failure);

signals:
    // Anything the menu shows may have changed.
    void changed();
    // A creation ended: show gistAlert().
    void gistAlertRequested();
    // The created gist's page could not be opened: show gistPageFailureAlert(failure).
    void gistPageNotOpened(const std::string& failure);
    // The way to share chosen after "Share..." failed: show shareFailureAlert(failure).
    void shareFailed(const std::string& failure);

private:
    void finishCreation(GistOutcome outcome);
    bool promptFileExists() const;

    AppContext& context_;
    std::optional<PromptDocument> prompt_;
    std::shared_ptr<const std::string> output_;
    bool isCreatingGist_ = false;
    bool showingGistAlert_ = false;
    std::optional<GistOutcome> gistResult_;
};

}  // namespace velto::app
