#pragma once

// The "My Gists" sheet without its widgets: the user's Promptfile gists, their load and
// deletion, the delete confirmation and the error panel. One model per presentation of the
// sheet; a new presentation loads again.
//
// Loads and deletions run on workers and finish on the application state; once the sheet
// is dismissed (or the model is gone) their results are dropped, so a closed sheet is never
// touched.

#include <QFuture>
#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/AppContext.hpp"
#include "app/model/sharing/GistSharing.hpp"
#include "app/model/sharing/GistSummary.hpp"

namespace velto::app {

// What one row shows: the file name, the creation date in the medium style of the user's
// locale and time zone (empty without a date), and the description when it is present and
// not empty (shown after a "•").
struct GistRowText {
    std::string filename;
    std::string date;
    std::optional<std::string> description;
};
GistRowText gistRowText(const GistSummary& gist);

// The heading of the error panel, for load and deletion failures alike.
inline constexpr std::string_view gistListErrorTitle = "Failed to load gists";

// `This will permanently delete "<filename>" from GitHub.`
std::string deleteGistConfirmation(const GistSummary& gist);

class GistListModel final : public QObject {
    Q_OBJECT

public:
    // Which of the four panels the sheet shows, tested in this order.
    enum class Content { loading, error, list, empty };

    explicit GistListModel(AppContext& context, QObject* parent = nullptr);

    // The Promptfile gists of the last successful load, in GitHub's order, less those deleted.
    const std::vector<GistSummary>& gists() const noexcept { return gists_; }
    // True from the start, so the first frame already shows the loading panel.
    bool isLoading() const noexcept { return isLoading_; }
    // The failure of the last load or deletion; cleared when a load starts.
    const std::optional<std::string>& error() const noexcept { return error_; }
    bool isDeleting() const noexcept { return isDeleting_; }
    Content content() const;
    // "Reload": neither loading nor deleting.
    bool canReload() const;

    // The sheet's load, "Reload" and "Try Again". Only the newest load applies its result.
    QFuture<void> loadGists();

    // Opens the gist's page when its address is a web address; otherwise nothing. A page
    // the opener did not open, also seconds later, is openFailure ("Could not open
    // <address>."), or said on the palette's line once the sheet has closed.
    void openInBrowser(const GistSummary& gist);
    // Shown under the list until the next "Open in Browser" or load.
    const std::optional<std::string>& openFailure() const noexcept { return openFailure_; }
    // Copies the gist's page address as GitHub sent it; nothing without one.
    void copyURL(const GistSummary& gist);

    // "Delete...": the gist whose deletion is to be confirmed.
    const std::optional<GistSummary>& gistToDelete() const noexcept { return gistToDelete_; }
    void requestDelete(const GistSummary& gist);
    // The confirmation's message; empty while nothing is to be deleted.
    std::string deleteConfirmationMessage() const;
    // The confirmation closed without "Delete".
    void cancelDelete();
    // "Delete": deletes the gist that was to be confirmed. On success every row with its id
    // goes, without a new load; on failure the error panel shows why.
    QFuture<void> confirmDelete();

    void openHelp(SupportFlowStep step);

    // The sheet closed: nothing that finishes later is applied any more.
    void dismiss();
    bool isDismissed() const noexcept { return dismissed_; }

signals:
    void changed();

private:
    void finishLoad(std::uint64_t load, std::optional<std::vector<GistSummary>> gists, std::string error);
    void finishDelete(const std::string& id, std::optional<std::string> error);
    void setOpenFailure(std::optional<std::string> failure);

    AppContext& context_;
    std::vector<GistSummary> gists_;
    bool isLoading_ = true;
    std::optional<std::string> error_;
    std::optional<std::string> openFailure_;
    std::optional<GistSummary> gistToDelete_;
    bool isDeleting_ = false;
    bool dismissed_ = false;
    std::uint64_t latestLoad_ = 0;
};

}  // namespace velto::app
