/*
 * Gathers the helpers the sharing views have in common. A creation reply becomes a success only
 * when its page is a web address. The outcome then decides the alert's text and buttons, and a
 * chosen button either opens the page through the file opener or copies it to the clipboard.
 * Opening reports a failure through one callback, whether the opener refuses at once or answers
 * false later.
 */
#include "app/model/sharing/GistSharing.hpp"

#include "app/model/Routing.hpp"
#include "app/model/sharing/GitHubError.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/foundation/Url.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto::app {

std::optional<std::string> gistPageAddress(std::string_view htmlUrl) {
    const std::optional<Url> url = Url::parse(htmlUrl);
    // An address that does not parse and one that is not a web address both give nothing.
    if (!url || !url->isHttp()) return std::nullopt;
    return url->text();
}

GistOutcome gistOutcome(const GistResponse& response) {
    if (std::optional<std::string> address = gistPageAddress(response.htmlUrl)) {
        return GistOutcome::success(std::move(*address));
    }
    return GistOutcome::failure(GitHubError::invalidResponse().message());
}

std::string_view alertButtonTitle(AlertButton button) {
    switch (button) {
        case AlertButton::openInBrowser: return "Open in Browser";
        case AlertButton::copyURL: return "Copy URL";
        case AlertButton::done: return "Done";
        case AlertButton::ok: return "OK";
    }
    // Reached only for a value outside the four enumerators.
    return "OK";
}

SharingAlert gistResultAlert(std::string_view title, std::string_view successLead,
                             const std::optional<GistOutcome>& outcome) {
    // Starts as the alert for no outcome: the title, an empty message and a lone "OK".
    SharingAlert alert{std::string(title), {}, {AlertButton::ok}};
    if (!outcome) return alert;
    if (outcome->isSuccess()) {
        alert.message = std::string(successLead) + "\n" + outcome->text;
        alert.buttons = {AlertButton::openInBrowser, AlertButton::copyURL, AlertButton::done};
    } else {
        alert.message = outcome->text;
    }
    return alert;
}

bool followGistAlert(AlertButton button, const std::optional<GistOutcome>& outcome, const AppServices& services,
                     std::function<void(std::string failure)> notOpened) {
    if (!outcome || !outcome->isSuccess()) return false;
    if (button == AlertButton::openInBrowser) openGistPage(services, outcome->text, std::move(notOpened));
    if (button == AlertButton::copyURL) services.clipboardWriter->copy(outcome->text);
    return true;
}

void openGistPage(const AppServices& services, const std::string& address,
                  std::function<void(std::string failure)> notOpened) {
    // Captured by value, so the failure can still be reported after this call returns, when the
    // opener answers later.
    const auto fail = [notOpened, address] {
        if (notOpened) notOpened(couldNotOpenText(address));
    };
    const bool handed = services.fileOpener->open(address, [fail](bool opened) {
        if (!opened) fail();
    });
    // Covers a refusal at once; the callback above covers a later one.
    if (!handed) fail();
}

bool isSharingBlocked(const PromptDocument& loaded, std::string_view diskText, bool allowHighConfidentialitySharing) {
    // The setting wins outright, so the disk text is not even parsed.
    if (allowHighConfidentialitySharing) return false;
    if (loaded.confidentiality == Confidentiality::high) return true;
    try {
        return PromptfileParser().parse(diskText, loaded.filePath).confidentiality == Confidentiality::high;
    } catch (const PromptfileError&) {
        return false;
    }
}

ShareMenuError ShareMenuError::highConfidentiality() {
    return ShareMenuError(ShareMenuErrorKind::highConfidentiality, {}, "High confidentiality prompts cannot be shared");
}

void openSharingHelp(NotificationCenter& notifications, Scheduler& scheduler, SupportFlowStep step) {
    dispatchSupportRoute(notifications, scheduler, {step, SupportCategory::sharing, SupportSurface::app});
}

bool isLetterOrNumberCharacter(std::string_view character) {
    const std::vector<char32_t> scalars = text::codePoints(character);
    // Only the first code point decides, so a letter followed by combining marks counts; an empty
    // string does not.
    return !scalars.empty() && (text::isAlphabetic(scalars.front()) || text::hasNumericType(scalars.front()));
}

std::string sharingFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unknown error.";
    }
}

}  // namespace velto::app
