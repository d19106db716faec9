/*
 * Backs the sheet that lists the app's gists on GitHub: it loads them on a worker, deletes one
 * after a confirmation step, opens a gist's page and copies its address. Each background job runs
 * through runInBackground, and its result comes back on the UI thread only while the sheet is
 * still presented, so dismiss() makes late results vanish. A load counter drops answers from loads
 * that a newer one has replaced. Deleting needs requestDelete first, then confirmDelete or
 * cancelDelete. One changed signal covers every state change.
 */
#include "app/model/sharing/GistListModel.hpp"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "app/model/Background.hpp"
#include "app/model/sharing/GitHubError.hpp"
#include "app/model/sharing/GitHubSharingState.hpp"
#include "app/model/state/AppState.hpp"
#include "veltokit/foundation/Locale.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app {

namespace {

// What a worker hands back: the result, or the text of its failure.
struct Fetched {
    // Present on success; absent when the worker failed, and error then holds the text.
    std::optional<std::vector<GistSummary>> gists;
    std::string error;
};

// The sheet that is still on screen, or nothing.
GistListModel* presented(const QPointer<GistListModel>& sheet) {
    // A dismissed sheet counts as gone even while the object still exists.
    return sheet && !sheet->isDismissed() ? sheet.data() : nullptr;
}

}  // namespace

// The date appears only when createdAt is set; an empty description counts as none.
GistRowText gistRowText(const GistSummary& gist) {
    GistRowText row{gist.filename(), {}, std::nullopt};
    if (gist.createdAt) row.date = formatMediumDate(*gist.createdAt, dateLocaleIdentifier());
    if (gist.description && !gist.description->empty()) row.description = gist.description;
    return row;
}

std::string deleteGistConfirmation(const GistSummary& gist) {
    // Quoted in part: the name is GitHub's, of any length.
    return "This will permanently delete \"" + text::abbreviated(gist.filename()) + "\" from GitHub.";
}

GistListModel::GistListModel(AppContext& context, QObject* parent) : QObject(parent), context_(context) {}

// Loading outranks an error and an error outranks the list, so rows kept from an earlier load stay
// hidden while either shows.
GistListModel::Content GistListModel::content() const {
    if (isLoading_) return Content::loading;
    if (error_) return Content::error;
    return gists_.empty() ? Content::empty : Content::list;
}

bool GistListModel::canReload() const { return !isLoading_ && !isDeleting_; }

QFuture<void> GistListModel::loadGists() {
    // Each load takes a new number: when load 1 answers after load 2 has started, finishLoad sees
    // 1 != 2 and ignores it.
    const std::uint64_t load = ++latestLoad_;
    isLoading_ = true;
    error_.reset();
    openFailure_.reset();
    emit changed();

    const std::shared_ptr<GitHubService> gitHub = context_.sharing.gitHub();
    const ServerLine line{gitHub ? gitHub->server() : std::nullopt};
    // The token is read now on the UI thread and carried into the worker by copy.
    auto work = [service = gitHub, token = context_.sharing.githubToken()]() -> Fetched {
        // No service is reported as the no-token failure instead of being thrown.
        if (!service) return {std::nullopt, GitHubError::noToken().message()};
        try {
            std::vector<GistSummary> all = service->fetchGists(token);
            // Only gists whose isVeltoGist holds are kept.
            std::erase_if(all, [](const GistSummary& gist) { return !gist.isVeltoGist(); });
            return {std::move(all), {}};
        } catch (...) {
            return {std::nullopt, sharingFailureText(std::current_exception())};
        }
    };
    return runInBackground(&context_.state, std::move(work),
                           [sheet = QPointer<GistListModel>(this), load](QFuture<Fetched> done) {
                               if (GistListModel* model = presented(sheet)) {
                                   Fetched fetched = done.takeResult();
                                   model->finishLoad(load, std::move(fetched.gists), std::move(fetched.error));
                               }
                           },
                           line);
}

void GistListModel::finishLoad(std::uint64_t load, std::optional<std::vector<GistSummary>> gists, std::string error) {
    if (load != latestLoad_) return;
    if (gists) {
        gists_ = std::move(*gists);
    } else {
        // The rows of the last good load stay, hidden behind the error.
        error_ = std::move(error);
    }
    // Loading ends on success and on failure alike.
    isLoading_ = false;
    emit changed();
}

void GistListModel::openInBrowser(const GistSummary& gist) {
    // Without an htmlUrl, or when no page address can be derived from it, nothing happens and no
    // failure is shown.
    if (!gist.htmlUrl) return;
    const std::optional<std::string> address = gistPageAddress(*gist.htmlUrl);
    if (!address) return;
    // The failure from an earlier attempt is cleared before trying again.
    setOpenFailure(std::nullopt);
    openGistPage(context_.state.services(), *address,
                 [list = QPointer<GistListModel>(this), state = QPointer<AppState>(&context_.state)](
                     std::string failure) {
                     // Heard after the sheet closed: the palette's line says it instead.
                     if (list && !list->isDismissed()) {
                         list->setOpenFailure(std::move(failure));
                     } else if (state) {
                         state->keepPaletteFailure(std::move(failure));
                     }
                 });
}

void GistListModel::setOpenFailure(std::optional<std::string> failure) {
    if (failure == openFailure_) return;
    openFailure_ = std::move(failure);
    emit changed();
}

void GistListModel::copyURL(const GistSummary& gist) {
    // Copies htmlUrl as stored, not the address that openInBrowser derives from it.
    if (gist.htmlUrl) context_.state.services().clipboardWriter->copy(*gist.htmlUrl);
}

void GistListModel::requestDelete(const GistSummary& gist) {
    // Replaces any pending choice, so the confirmation always names the latest gist requested.
    gistToDelete_ = gist;
    emit changed();
}

std::string GistListModel::deleteConfirmationMessage() const {
    return gistToDelete_ ? deleteGistConfirmation(*gistToDelete_) : std::string();
}

void GistListModel::cancelDelete() {
    if (!gistToDelete_) return;
    gistToDelete_.reset();
    emit changed();
}

QFuture<void> GistListModel::confirmDelete() {
    // With nothing pending there is nothing to delete, and the returned future is already
    // finished.
    if (!gistToDelete_) return QtFuture::makeReadyFuture();
    // Only the id is kept: the pending choice is cleared before the worker starts.
    const std::string id = gistToDelete_->id;
    gistToDelete_.reset();
    // canReload stays false until finishDelete runs.
    isDeleting_ = true;
    emit changed();

    const std::shared_ptr<GitHubService> gitHub = context_.sharing.gitHub();
    const ServerLine line{gitHub ? gitHub->server() : std::nullopt};
    auto work = [service = gitHub, id, token = context_.sharing.githubToken()]() -> std::optional<std::string> {
        if (!service) return GitHubError::noToken().message();
        try {
            service->deleteGist(id, token);
            return std::nullopt;
        } catch (...) {
            return sharingFailureText(std::current_exception());
        }
    };
    return runInBackground(&context_.state, std::move(work),
                           [sheet = QPointer<GistListModel>(this), id](QFuture<std::optional<std::string>> done) {
                               if (GistListModel* model = presented(sheet)) model->finishDelete(id, done.takeResult());
                           },
                           line);
}

void GistListModel::finishDelete(const std::string& id, std::optional<std::string> error) {
    if (error) {
        // A failed delete shares error_ with loading, so content() switches to the error view
        // while the rows remain.
        error_ = std::move(error);
    } else {
        // On success every row with that id is removed locally, without a reload.
        std::erase_if(gists_, [&id](const GistSummary& gist) { return gist.id == id; });
    }
    isDeleting_ = false;
    emit changed();
}

void GistListModel::openHelp(SupportFlowStep step) {
    openSharingHelp(context_.notifications, context_.scheduler, step);
}

// Only sets the flag; jobs still running finish, but presented() then drops their results.
void GistListModel::dismiss() { dismissed_ = true; }

}  // namespace velto::app
