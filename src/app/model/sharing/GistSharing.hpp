#pragma once

// What the share menu, the gist list and the tribe share sheet have in common: the outcome
// of creating a gist and the alert that reports it, the confidentiality rule applied to the
// Promptfile as it is on disk, and the two need-help links of the sharing category.

#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/AppServices.hpp"
#include "app/model/SupportRoute.hpp"
#include "app/model/sharing/GistResponse.hpp"
#include "veltokit/foundation/Error.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto::app {

class NotificationCenter;
class Scheduler;

// How one gist creation ended: the address of the gist's page, or the text of its failure.
struct GistOutcome {
    enum class Kind { success, failure };
    Kind kind = Kind::failure;
    std::string text;

    static GistOutcome success(std::string address) { return {Kind::success, std::move(address)}; }
    static GistOutcome failure(std::string message) { return {Kind::failure, std::move(message)}; }
    bool isSuccess() const noexcept { return kind == Kind::success; }

    friend bool operator==(const GistOutcome&, const GistOutcome&) = default;
};

// A created gist's page as a web address (http or https with a host), or nothing.
std::optional<std::string> gistPageAddress(std::string_view htmlUrl);

// Success with the page address, or the failure "Invalid response from GitHub API." when the
// reply's "html_url" forms no web address: a creation never ends without an outcome of its own.
GistOutcome gistOutcome(const GistResponse& response);

// The buttons of the sharing alerts.
enum class AlertButton { openInBrowser, copyURL, done, ok };
std::string_view alertButtonTitle(AlertButton button);

struct SharingAlert {
    std::string title;
    std::string message;
    // In order; the last one is the cancel button.
    std::vector<AlertButton> buttons;

    friend bool operator==(const SharingAlert&, const SharingAlert&) = default;
};

// The alert of a creation: on success `successLead`, a line feed and the address, with
// "Open in Browser", "Copy URL" and "Done"; on failure its text with "OK"; with no outcome
// an empty message and "OK".
SharingAlert gistResultAlert(std::string_view title, std::string_view successLead,
                             const std::optional<GistOutcome>& outcome);

// Opens a gist's page in the browser; when the opener does not open it (at once, or after
// its grace), `notOpened` hears "Could not open <address>.".
void openGistPage(const AppServices& services, const std::string& address,
                  std::function<void(std::string failure)> notOpened);

// What an alert button does with a created gist's address: "Open in Browser" opens it, "Copy
// URL" copies it; other buttons, and every button after a failure, do nothing. Returns
// whether the outcome was a success. An address the opener did not open, also seconds
// later, is told to `notOpened` as "Could not open <address>.".
bool followGistAlert(AlertButton button, const std::optional<GistOutcome>& outcome, const AppServices& services,
                     std::function<void(std::string failure)> notOpened);

// Whether a prompt may not go into a gist: high confidentiality while such sharing is off,
// judged on the loaded copy and on the text read from disk just now (the text is what is
// sent). A text that no longer parses is judged by the loaded copy alone.
bool isSharingBlocked(const PromptDocument& loaded, std::string_view diskText, bool allowHighConfidentialitySharing);

// The single failure of the share menu's own rules.
enum class ShareMenuErrorKind { highConfidentiality };

class ShareMenuError : public CaseError<ShareMenuErrorKind> {
public:
    // "High confidentiality prompts cannot be shared"
    static ShareMenuError highConfidentiality();

private:
    using CaseError::CaseError;
};

// The need-help entries of every sharing view, in order: each opens the support window at
// its step of the sharing category, for the app.
struct SharingHelpLink {
    std::string_view title;
    SupportFlowStep step;
};
inline constexpr std::array sharingHelpLinks{
    SharingHelpLink{"Sharing Quick Fix", SupportFlowStep::quickFix},
    SharingHelpLink{"Sharing Diagnostics", SupportFlowStep::diagnostics},
};
void openSharingHelp(NotificationCenter& notifications, Scheduler& scheduler, SupportFlowStep step);

// Whether a user-perceived character counts as a letter or a number for a file name: its
// first code point has the Alphabetic property or a numeric type, in any script.
bool isLetterOrNumberCharacter(std::string_view character);

// The description of whatever a sharing task threw, for the alert or the error panel.
std::string sharingFailureText(const std::exception_ptr& error);

}  // namespace velto::app
