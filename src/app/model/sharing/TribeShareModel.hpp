#pragma once

// The "Share Tribe" sheet without its widgets: the tribe picker, the prompts of the chosen
// tribe, the visibility choice, and the share itself: every shareable Promptfile of the
// tribe as it is on disk, plus an index file, in one gist. One model per presentation.
//
// A share outlives the sheet: closing it does not stop the upload, but the outcome never
// reaches a sheet that is closed or gone.

#include <QFuture>
#include <QObject>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/AppContext.hpp"
#include "app/model/Background.hpp"
#include "app/model/sharing/GistSharing.hpp"
#include "veltokit/foundation/Error.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto::app {

class GitHubService;

enum class TribeShareErrorKind { noShareablePrompts };

class TribeShareError : public CaseError<TribeShareErrorKind> {
public:
    // "No prompts can be shared. They may all be marked as high confidentiality."
    static TribeShareError noShareablePrompts();

private:
    using CaseError::CaseError;
};

// `name` when it is not in `used`, else the first of "<base>-2.<ext>", "<base>-3.<ext>", ...
// that is not (base and extension split at the last "."; a name without one gets
// "<name>-2"). Names compare exactly, letter case included. The name returned is added to
// `used`.
std::string uniqueFilename(const std::string& name, std::set<std::string>& used);

// The tribe id lower-cased, every character that is neither a letter nor a number made "-",
// runs of "-" made one, "-" trimmed from both ends; "tribe" when nothing is left.
std::string tribeSlug(std::string_view tribe);

// The index file's text: heading, tribe, count, how it was made, and the prompt files sorted,
// one "- <name>" line each; no line feed after the last line.
std::string tribeIndexContent(std::string_view tribe, const std::vector<std::string>& promptFiles);

// Everything one tribe gist is made of.
struct TribeGist {
    // File name to text: the Promptfiles and the index.
    std::map<std::string, std::string> files;
    // The Promptfiles' names in the prompts' order (the index is not among them).
    std::vector<std::string> promptFiles;
    std::string indexFilename;
    // "Velto tribe: <id> (<n> prompts)".
    std::string description;
};

// Reads each prompt's file and assembles the gist. A prompt is skipped when it is of high
// confidentiality (in its loaded copy or in the text just read) while such sharing is off.
// Throws the first read error (nothing is sent then) or TribeShareError when no prompt is
// left. Blocks; safe on a worker.
TribeGist assembleTribeGist(const std::string& tribe, const std::vector<PromptDocument>& prompts,
                            bool allowHighConfidentialitySharing);

// Assembles the tribe gist and makes ready the request that creates it, to GitHub's server;
// one that cannot be assembled has failed, and nothing is sent. Blocks; safe on a worker;
// never throws.
ServerRequest<GistOutcome> prepareTribeGist(std::shared_ptr<const GitHubService> service, const std::string& tribe,
                                            const std::vector<PromptDocument>& prompts, bool isPublic,
                                            const std::string& token, bool allowHighConfidentialitySharing);

// One entry of the tribe picker.
struct TribeChoice {
    std::string id;
    std::size_t promptCount = 0;

    friend bool operator==(const TribeChoice&, const TribeChoice&) = default;
};

// "Choose a tribe..." stands for no choice.
inline constexpr std::string_view tribePlaceholder = "Choose a tribe...";

// The caption under the visibility choice.
std::string_view gistVisibilityCaption(bool isPublic);

class TribeShareModel final : public QObject {
    Q_OBJECT

public:
    explicit TribeShareModel(AppContext& context, QObject* parent = nullptr);

    // The tribes of the loaded prompts in ascending order, each with its prompt count;
    // they follow every reload.
    std::vector<TribeChoice> tribes() const;

    const std::optional<std::string>& selectedTribe() const noexcept { return selectedTribe_; }
    void setSelectedTribe(std::optional<std::string> tribe);
    // The chosen tribe's loaded prompts in the application's order; empty without a choice.
    std::vector<PromptDocument> selectedPrompts() const;

    // Secret unless the user picks public in this sheet, whatever the default preference says.
    bool isPublic() const noexcept { return isPublic_; }
    void setIsPublic(bool isPublic);

    bool isSharing() const noexcept { return isSharing_; }
    // A tribe with prompts is chosen and no share runs.
    bool canShare() const;

    // Shares the chosen tribe. Does nothing without a choice or while a share runs. The
    // future ends when the outcome has been applied (or dropped).
    QFuture<void> shareTribe();

    // The outcome of the last share in this presentation.
    const std::optional<GistOutcome>& result() const noexcept { return result_; }
    bool showingResult() const noexcept { return showingResult_; }
    // "Tribe Shared" with the last outcome.
    SharingAlert resultAlert() const;
    // Does what the button does; after a success every button closes the sheet.
    void answerResultAlert(AlertButton button);

    void openHelp(SupportFlowStep step);

    // "Cancel" (or any other way of closing): a share still running is not stopped, but its
    // outcome is not shown.
    void dismiss();
    bool isDismissed() const noexcept { return dismissed_; }

signals:
    void changed();
    // A share ended: show resultAlert().
    void resultAlertRequested();
    // The sheet is to close.
    void dismissRequested();

private:
    void finishShare(GistOutcome outcome);

    AppContext& context_;
    std::optional<std::string> selectedTribe_;
    bool isPublic_ = false;
    bool isSharing_ = false;
    std::optional<GistOutcome> result_;
    bool showingResult_ = false;
    bool dismissed_ = false;
};

}  // namespace velto::app
