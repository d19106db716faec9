/*
 * Implements the run sheet's share menu. Free functions derive the gist's file name, description
 * and tooltip, and preparePromptGist reads and checks the Promptfile on a worker and builds the
 * deferred send. ShareMenuModel ties these to the sharing state and the application's services. A
 * creation runs createGist, then preparePromptGist, then the send, then the completion callback,
 * which reaches finishCreation or, once the menu is gone, the palette. Every callback that may
 * fire after the menu is destroyed holds QPointers and checks them first.
 */
#include "app/model/sharing/ShareMenuModel.hpp"

#include <QPointer>

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "app/model/Background.hpp"
#include "app/model/sharing/GitHubSharingState.hpp"
#include "app/model/state/AppState.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto::app {

// Example: "Hello, World!" lower-cases to "hello, world!", then becomes "hello,-world!", then
// "hello-world", giving "hello-world.velto.md"; a title of only punctuation, or an empty one,
// gives ".velto.md".
std::string gistFilename(std::string_view title) {
    std::string name = text::lowercased(title);
    name = text::replacingAll(name, " ", "-");
    name = text::replacingAll(name, "/", "-");
    std::string kept;
    // Each grapheme cluster is kept or dropped as a whole, so a letter with combining marks is
    // never split.
    for (const std::string& character : text::graphemes(name)) {
        if (character == "-" || character == "_" || isLetterOrNumberCharacter(character)) kept += character;
    }
    return kept + ".velto.md";
}

std::string gistDescription(const PromptDocument& prompt) {
    std::string description = "Velto prompt: " + prompt.title;
    if (prompt.goal) description += " \u2014 " + *prompt.goal;
    return description;
}

std::string_view shareMenuToolTip(bool isGitHubConnected) {
    return isGitHubConnected ? "Share prompt (system share + advanced GitHub options)"
                             : "Share prompt (system share by default)";
}

ServerRequest<GistOutcome> preparePromptGist(std::shared_ptr<const GitHubService> service, const PromptDocument& prompt,
                                             bool isPublic, const std::string& token,
                                             bool allowHighConfidentialitySharing) {
    // Kept for the ready request; the two early failures below set only the answer.
    const std::optional<std::string> server = service->server();
    try {
        // What is sent is the file as it is now, so that is what the rule is applied to.
        std::string content = PromptfileParser::readFile(prompt.filePath);
        // Both the loaded copy and the text just read are tested, so a file made high after
        // loading is still held back.
        if (isSharingBlocked(prompt, content, allowHighConfidentialitySharing)) {
            return {.answer = GistOutcome::failure(ShareMenuError::highConfidentiality().message())};
        }
        // Name, content and description are built now, on the worker, and captured by value; the
        // lambda itself is run later, when the send gets its turn.
        return {server, [service = std::move(service), name = gistFilename(prompt.title), content = std::move(content),
                         description = gistDescription(prompt), isPublic, token] {
                    try {
                        // Any exception from the send becomes a failed outcome, so the deferred
                        // step never throws.
                        return gistOutcome(service->createGist(name, content, description, isPublic, token));
                    } catch (...) {
                        return GistOutcome::failure(sharingFailureText(std::current_exception()));
                    }
                }};
    } catch (...) {
        // Catches read failures and any failure building the name or description; nothing is sent
        // then.
        return {.answer = GistOutcome::failure(sharingFailureText(std::current_exception()))};
    }
}

std::string closedSheetGistNotice(const GistOutcome& outcome) {
    if (outcome.isSuccess()) return "The gist was created after its sheet closed (not copied): " + outcome.text;
    return "The gist of a sheet since closed was not created: " + outcome.text;
}

// The tooltip, isGitHubConnected and canCreateGist depend on these two settings, so the menu
// re-emits changed when either moves.
ShareMenuModel::ShareMenuModel(AppContext& context, QObject* parent) : QObject(parent), context_(context) {
    connect(&context_.sharing, &GitHubSharingState::isGitHubConnectedChanged, this, &ShareMenuModel::changed);
    connect(&context_.sharing, &GitHubSharingState::allowHighConfidentialitySharingChanged, this,
            &ShareMenuModel::changed);
}

void ShareMenuModel::setPrompt(PromptDocument prompt) {
    prompt_ = std::move(prompt);
    emit changed();
}

void ShareMenuModel::setOutput(std::optional<std::string> output) {
    // Moves the text into a shared const string, or null when absent, so both overloads compare
    // and store the same way.
    setOutput(output ? std::make_shared<const std::string>(std::move(*output)) : nullptr);
}

void ShareMenuModel::setOutput(std::shared_ptr<const std::string> output) {
    // No change when both point to the same string (both null included) or hold equal text; one
    // null and one present always counts as a change.
    if (output == output_ || (output && output_ && *output == *output_)) return;
    output_ = std::move(output);
    emit changed();
}

std::string_view ShareMenuModel::toolTip() const { return shareMenuToolTip(isGitHubConnected()); }

bool ShareMenuModel::isGitHubConnected() const { return context_.sharing.isGitHubConnected(); }

bool ShareMenuModel::showsCopyOutput() const { return output_ && !output_->empty(); }

bool ShareMenuModel::isHighConfidentialityBlocked() const {
    return prompt_ && prompt_->confidentiality == Confidentiality::high &&
           !context_.sharing.allowHighConfidentialitySharing();
}

// isCreatingGist_ is part of the test, so the create items stay disabled while a creation runs.
bool ShareMenuModel::canCreateGist() const { return prompt_ && !isCreatingGist_ && !isHighConfidentialityBlocked(); }

bool ShareMenuModel::promptFileExists() const {
    std::error_code error;
    // The error_code overload never throws; a path that cannot be checked counts as missing, and
    // "Share..." then does nothing.
    return prompt_ && std::filesystem::exists(prompt_->filePath, error);
}

void ShareMenuModel::shareViaSystemPicker() {
    if (!promptFileExists()) return;
    // The presenter may report a failure after the sheet has closed, hence the QPointers instead
    // of this and a reference.
    context_.state.services().sharePresenter->share(
        {prompt_->filePath},
        [menu = QPointer<ShareMenuModel>(this), state = QPointer<AppState>(&context_.state)](std::string failure) {
            // The run sheet may have closed since: the palette under it says it then.
            if (menu) {
                emit menu->shareFailed(failure);
            } else if (state) {
                state->keepPaletteFailure(std::move(failure));
            }
        });
}

void ShareMenuModel::copyPrompt() {
    if (prompt_) context_.state.services().clipboardWriter->copy(prompt_->body);
}

void ShareMenuModel::copyOutput() {
    if (showsCopyOutput()) context_.state.services().clipboardWriter->copy(*output_);
}

void ShareMenuModel::copyFilePath() {
    if (prompt_) context_.state.services().clipboardWriter->copy(prompt_->filePath);
}

void ShareMenuModel::openSharingSettings() { context_.state.openSettings(SettingsTab::sharing); }

void ShareMenuModel::openHelp(SupportFlowStep step) {
    openSharingHelp(context_.notifications, context_.scheduler, step);
}

QFuture<void> ShareMenuModel::createGist(bool isPublic) {
    const std::shared_ptr<GitHubService> service = context_.sharing.gitHub();
    // An empty token is no connection: nothing to do and nothing to say.
    if (!service || context_.sharing.githubToken().empty() || !canCreateGist()) return QtFuture::makeReadyFuture();
    // Set before any work starts so a second click is refused; only finishCreation clears it.
    isCreatingGist_ = true;
    emit changed();

    // The worker gets copies only; the file is read and checked on the file pool before the
    // request waits for GitHub's turn. The outcome comes back on the application state, which
    // outlives every menu, and reaches this menu only while it exists.
    auto prepare = [service, prompt = *prompt_, isPublic, token = context_.sharing.githubToken(),
                    allow = context_.sharing.allowHighConfidentialitySharing()] {
        return preparePromptGist(service, prompt, isPublic, token, allow);
    };
    return runThroughServerLine(
        &context_.state, std::move(prepare),
        [menu = QPointer<ShareMenuModel>(this), state = QPointer<AppState>(&context_.state),
         clipboard = context_.state.services().clipboardWriter](QFuture<GistOutcome> done) {
            // The outcome is taken here, on the application state's side, before either branch
            // uses it.
            GistOutcome outcome = done.takeResult();
            if (menu) {
                // On success the outcome's text is the gist's address, which is copied only while
                // the menu still exists.
                if (outcome.isSuccess() && clipboard) clipboard->copy(outcome.text);
                menu->finishCreation(std::move(outcome));
            } else if (state) {
                // The sheet closed meanwhile: whatever the person copied since stays on the
                // clipboard, and the palette says what became of the gist.
                state->keepPaletteFailure(closedSheetGistNotice(outcome));
            }
        },
        folderLineOf(prompt_->filePath, context_.state.workspacePath()));
}

void ShareMenuModel::finishCreation(GistOutcome outcome) {
    // State is updated before both signals, so a handler of gistAlertRequested reads the new
    // outcome through gistAlert().
    isCreatingGist_ = false;
    gistResult_ = std::move(outcome);
    showingGistAlert_ = true;
    emit changed();
    emit gistAlertRequested();
}

SharingAlert ShareMenuModel::gistAlert() const {
    return gistResultAlert("GitHub Gist", "Gist created successfully!", gistResult_);
}

void ShareMenuModel::answerGistAlert(AlertButton button) {
    // The failure callback may run seconds later, after the sheet closed, so it checks both
    // QPointers itself.
    followGistAlert(button, gistResult_, context_.state.services(),
                    [menu = QPointer<ShareMenuModel>(this), state = QPointer<AppState>(&context_.state)](
                        std::string failure) {
                        // The run sheet may have closed since: the palette under it says it then.
                        if (menu) {
                            emit menu->gistPageNotOpened(failure);
                        } else if (state) {
                            state->keepPaletteFailure(std::move(failure));
                        }
                    });
    // The alert counts as closed only after the chosen button's action has been started.
    showingGistAlert_ = false;
    emit changed();
}

SharingAlert ShareMenuModel::gistPageFailureAlert(const std::string& failure) {
    // Empty success text: the alert only ever carries the failure.
    return gistResultAlert("GitHub Gist", {}, GistOutcome::failure(failure));
}

SharingAlert ShareMenuModel::shareFailureAlert(const std::string& failure) {
    return SharingAlert{"Share", failure, {AlertButton::ok}};
}

}  // namespace velto::app
