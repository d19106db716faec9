/*
 * Shares every loaded prompt of one tribe as one multi-file gist. The model lists tribes grouped
 * by the NFC form of their id, and shareTribe copies the chosen tribe's prompts and settings for a
 * worker. There assembleTribeGist reads each file, drops blocked ones, gives every file a unique
 * name and adds an index file, all before anything is sent. The outcome returns through
 * finishShare, which stores it and asks for the result alert; answering that alert may ask the
 * sheet to close. A sheet that was dismissed or destroyed never receives its outcome.
 */
#include "app/model/sharing/TribeShareModel.hpp"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>

#include "app/model/Background.hpp"
#include "app/model/sharing/GitHubService.hpp"
#include "app/model/sharing/GitHubSharingState.hpp"
#include "app/model/state/AppState.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto::app {

TribeShareError TribeShareError::noShareablePrompts() {
    return TribeShareError(TribeShareErrorKind::noShareablePrompts, {},
                           "No prompts can be shared. They may all be marked as high confidentiality.");
}

// Inserts the returned name into used. Example: with "a.md" taken, "a.md" gives "a-2.md", then
// "a-3.md"; "notes.tar.gz" gives "notes.tar-2.gz" (only the last dot splits); "README" gives
// "README-2"; ".env" gives "-2.env".
std::string uniqueFilename(const std::string& name, std::set<std::string>& used) {
    if (used.insert(name).second) return name;
    const std::size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (int i = 2;; ++i) {
        std::string candidate = base + "-" + std::to_string(i);
        if (!extension.empty()) candidate += "." + extension;
        // A candidate already taken, such as an earlier file's own "a-2.md", is skipped and the
        // count goes on.
        if (used.insert(candidate).second) return candidate;
    }
}

// Example: "Team Alpha!!" becomes "team-alpha-" in the loop, then is trimmed to "team-alpha";
// every run of other characters gives a single "-", since the dash just added is the last byte.
std::string tribeSlug(std::string_view tribe) {
    std::string slug;
    for (const std::string& character : text::graphemes(text::lowercased(tribe))) {
        if (isLetterOrNumberCharacter(character)) {
            slug += character;
        } else if (slug.empty() || slug.back() != '-') {
            slug += '-';
        }
    }
    const std::size_t first = slug.find_first_not_of('-');
    // An empty tribe, or one with no letter or number, has only dashes or nothing left, and falls
    // back to "tribe".
    if (first == std::string::npos) return "tribe";
    return slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

std::string tribeIndexContent(std::string_view tribe, const std::vector<std::string>& promptFiles) {
    // Sorted on a copy: the gist's own list keeps prompt order, only the index shows canonical
    // order.
    std::vector<std::string> sorted = promptFiles;
    std::sort(sorted.begin(), sorted.end(), text::CanonicalLess());
    std::string content = "# Velto Tribe Share\n"
                          "\n"
                          "Tribe: " + std::string(tribe) + "\n"
                          "Prompt files: " + std::to_string(promptFiles.size()) + "\n"
                          "\n"
                          "This gist was created from Velto via Settings -> Sharing -> Share Tribe...\n"
                          "It groups local prompt files that share the same `tribe_id`.\n"
                          "\n"
                          "Included files:";
    // Lists only the prompt files, not the index itself, and ends without a trailing newline.
    for (const std::string& name : sorted) content += "\n- " + name;
    return content;
}

TribeGist assembleTribeGist(const std::string& tribe, const std::vector<PromptDocument>& prompts,
                            bool allowHighConfidentialitySharing) {
    TribeGist gist;
    std::set<std::string> used;
    for (const PromptDocument& prompt : prompts) {
        // Skipped before reading, so a file already known to be blocked is never opened.
        if (prompt.confidentiality == Confidentiality::high && !allowHighConfidentialitySharing) continue;
        // Read failures end the whole share, before anything is sent.
        std::string content = PromptfileParser::readFile(prompt.filePath);
        // The file may have been made high since it was loaded: what is sent decides.
        if (isSharingBlocked(prompt, content, allowHighConfidentialitySharing)) continue;
        // Prompts with the same file name in different folders are told apart in prompt order: the
        // first keeps its name, the next gets "-2".
        std::string name = uniqueFilename(std::filesystem::path(prompt.filePath).filename().string(), used);
        gist.files.emplace(name, std::move(content));
        gist.promptFiles.push_back(std::move(name));
    }
    // Also reached when no prompt is given at all; the throw happens before any request exists.
    if (gist.promptFiles.empty()) throw TribeShareError::noShareablePrompts();

    // Named after the prompt files, so they keep their own names; a prompt already called
    // "00-velto-tribe-x.md" pushes the index to "00-velto-tribe-x-2.md".
    gist.indexFilename = uniqueFilename("00-velto-tribe-" + tribeSlug(tribe) + ".md", used);
    gist.files.emplace(gist.indexFilename, tribeIndexContent(tribe, gist.promptFiles));
    // The count excludes the index file; for example, three prompts give "Velto tribe: x (3
    // prompts)".
    gist.description = "Velto tribe: " + tribe + " (" + std::to_string(gist.promptFiles.size()) + " prompts)";
    return gist;
}

ServerRequest<GistOutcome> prepareTribeGist(std::shared_ptr<const GitHubService> service, const std::string& tribe,
                                            const std::vector<PromptDocument>& prompts, bool isPublic,
                                            const std::string& token, bool allowHighConfidentialitySharing) {
    const std::optional<std::string> server = service->server();
    try {
        TribeGist gist = assembleTribeGist(tribe, prompts, allowHighConfidentialitySharing);
        // The whole assembled gist is moved into the deferred send; nothing is re-read when it
        // runs.
        return {server, [service = std::move(service), gist = std::move(gist), isPublic, token] {
                    try {
                        return gistOutcome(service->createMultiFileGist(gist.files, gist.description, isPublic, token));
                    } catch (...) {
                        return GistOutcome::failure(sharingFailureText(std::current_exception()));
                    }
                }};
    } catch (...) {
        // Catches read failures and the noShareablePrompts error, turning both into a failed
        // outcome.
        return {.answer = GistOutcome::failure(sharingFailureText(std::current_exception()))};
    }
}

std::string_view gistVisibilityCaption(bool isPublic) {
    return isPublic ? "Public gists are visible to everyone and indexed by search engines."
                    : "Secret gists are not discoverable but can be shared via URL.";
}

TribeShareModel::TribeShareModel(AppContext& context, QObject* parent) : QObject(parent), context_(context) {
    // tribes(), selectedPrompts() and canShare() all read the loaded prompts, so a reload re-emits
    // changed.
    connect(&context_.state, &AppState::promptsChanged, this, &TribeShareModel::changed);
}

namespace {

// Whether the prompt is of the tribe whose id has this NFC form.
bool isOfTribe(const PromptDocument& prompt, const std::string& tribeForm) {
    return prompt.tribeId && text::toNFC(*prompt.tribeId) == tribeForm;
}

}  // namespace

// The sheet asks for the tribes and the chosen one's prompts at every change: they are
// counted and picked in one pass, each id made NFC once (a map of canonical keys makes it at
// every comparison), and only the chosen prompts are copied.
std::vector<TribeChoice> TribeShareModel::tribes() const {
    std::map<std::string, TribeChoice> byForm;  // NFC bytes sort as their scalars do
    for (const PromptDocument& prompt : context_.state.prompts()) {
        if (!prompt.tribeId) continue;
        // Ids that differ only in Unicode normalization share one entry; the choice keeps the raw
        // id of the first such prompt in load order, and choices come out in the map's order of
        // NFC forms.
        const auto [at, added] = byForm.try_emplace(text::toNFC(*prompt.tribeId));
        if (added) at->second.id = *prompt.tribeId;
        ++at->second.promptCount;
    }
    std::vector<TribeChoice> choices;
    choices.reserve(byForm.size());
    for (auto& [form, choice] : byForm) choices.push_back(std::move(choice));
    return choices;
}


void TribeShareModel::setSelectedTribe(std::optional<std::string> tribe) {
    // Compared as raw text, so switching between two spellings of the same NFC form still counts
    // as a change.
    if (tribe == selectedTribe_) return;
    selectedTribe_ = std::move(tribe);
    emit changed();
}

std::vector<PromptDocument> TribeShareModel::selectedPrompts() const {
    std::vector<PromptDocument> selected;
    if (!selectedTribe_) return selected;
    // Normalized once here, then matched against each prompt's NFC form, so either spelling of the
    // id selects the same prompts, in load order.
    const std::string form = text::toNFC(*selectedTribe_);
    for (const PromptDocument& prompt : context_.state.prompts()) {
        if (isOfTribe(prompt, form)) selected.push_back(prompt);
    }
    return selected;
}

void TribeShareModel::setIsPublic(bool isPublic) {
    if (isPublic == isPublic_) return;
    isPublic_ = isPublic;
    emit changed();
}

bool TribeShareModel::canShare() const {
    // Confidentiality is not tested here: a tribe whose prompts are all blocked can be shared and
    // then fails in assembly with noShareablePrompts.
    if (!selectedTribe_ || isSharing_) return false;
    const std::string form = text::toNFC(*selectedTribe_);
    const auto& prompts = context_.state.prompts();
    return std::any_of(prompts.begin(), prompts.end(),
                       [&form](const PromptDocument& prompt) { return isOfTribe(prompt, form); });
}

QFuture<void> TribeShareModel::shareTribe() {
    // shareTribe tests only these two conditions; a tribe with no loaded prompt goes on and fails
    // in assembly with noShareablePrompts.
    if (!selectedTribe_ || isSharing_) return QtFuture::makeReadyFuture();
    isSharing_ = true;
    emit changed();

    // Copies only: the loaded prompts give membership, order, the confidentiality test and
    // the paths; the files themselves are read on the file pool, before the request waits
    // for GitHub's turn.
    auto prepare = [service = context_.sharing.gitHub(), tribe = *selectedTribe_, prompts = selectedPrompts(),
                    isPublic = isPublic_, token = context_.sharing.githubToken(),
                    allow = context_.sharing.allowHighConfidentialitySharing()]() -> ServerRequest<GistOutcome> {
        // Without a client the failure is produced on the worker, so it reaches the result alert
        // like any other failure.
        if (!service) return {.answer = GistOutcome::failure(GitHubError::noToken().message())};
        return prepareTribeGist(service, tribe, prompts, isPublic, token, allow);
    };
    return runThroughServerLine(
        &context_.state, std::move(prepare),
        [sheet = QPointer<TribeShareModel>(this)](QFuture<GistOutcome> done) {
            // The outcome is dropped when the sheet is destroyed or dismissed; the alert is then
            // never shown.
            if (sheet && !sheet->isDismissed()) sheet->finishShare(done.takeResult());
        },
        FolderLine{context_.state.workspacePath().value_or(std::string())});
}

void TribeShareModel::finishShare(GistOutcome outcome) {
    // Updated before both signals, so a handler of resultAlertRequested reads the new outcome
    // through resultAlert().
    result_ = std::move(outcome);
    isSharing_ = false;
    showingResult_ = true;
    emit changed();
    emit resultAlertRequested();
}

SharingAlert TribeShareModel::resultAlert() const {
    return gistResultAlert("Tribe Shared", "Your tribe has been shared!", result_);
}

void TribeShareModel::answerResultAlert(AlertButton button) {
    showingResult_ = false;
    // The sheet closes at once: a page not opened is said on the palette's line.
    const bool succeeded = followGistAlert(button, result_, context_.state.services(),
                                           [state = QPointer<AppState>(&context_.state)](std::string failure) {
                                               if (state) state->keepPaletteFailure(std::move(failure));
                                           });
    emit changed();
    // dismissRequested is emitted only when followGistAlert returns true; otherwise the sheet
    // stays open.
    if (succeeded) emit dismissRequested();
}

void TribeShareModel::openHelp(SupportFlowStep step) {
    openSharingHelp(context_.notifications, context_.scheduler, step);
}

// Only sets the flag; shareTribe's completion checks isDismissed() before applying an outcome.
void TribeShareModel::dismiss() { dismissed_ = true; }

}  // namespace velto::app
