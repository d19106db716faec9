#include "app/model/newprompt/NewPromptSheetModel.hpp"

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
#include "app/model/Background.hpp"

#include <exception>
#include <filesystem>
#include <utility>

#include "app/model/Routing.hpp"
#include "app/model/newprompt/NewPromptFile.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app {
namespace {

// What the model's turn hands back: its plan (none when it gave none), or the text of the
// error that stopped the creation.
struct Planned {
    std::optional<PromptScaffoldPlan> plan;
    std::optional<std::string> error;
};

// What composing and saving hand back: the new file, or the text of the error.
struct Saved {
    std::filesystem::path file;
    std::optional<std::string> error;
};

// The texts of the sheet as the creation started, untrimmed.
struct Pasted {
    std::string prompt;
    std::string hint;
};

}  // namespace

NewPromptSheetModel::NewPromptSheetModel(NewPromptEnvironment environment, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      confidentiality_(std::make_shared<std::atomic<Confidentiality>>(Confidentiality::low)) {}

void NewPromptSheetModel::setRawPrompt(std::string text) {
    rawPrompt_ = std::move(text);
    promptBlank_ = text::isBlank(rawPrompt_);
    canCreateMayHaveChanged();
}

void NewPromptSheetModel::setPromptBlank(bool blank) {
    promptBlank_ = blank;
    canCreateMayHaveChanged();
}

void NewPromptSheetModel::canCreateMayHaveChanged() {
    if (const bool can = canCreate(); can != couldCreate_) {
        couldCreate_ = can;
        emit canCreateChanged(can);
    }
}

void NewPromptSheetModel::setTitle(std::string text) { title_ = std::move(text); }

void NewPromptSheetModel::setConfidentiality(Confidentiality confidentiality) {
    confidentiality_->store(confidentiality);
}

bool NewPromptSheetModel::canCreate() const { return !creating_ && !promptBlank_; }

void NewPromptSheetModel::createPrompt() {
    if (cancelled_ || !canCreate()) return;
    setCreating(true);
    if (errorMessage_) {
        errorMessage_.reset();
        emit errorMessageChanged();
    }

    // The settings are read now, on the UI thread; the provider is made on a worker once the
    // keys are known. An error either way ends the creation the way every other failure does.
    newprompt::ScaffoldProviderMaker makeProvider;
    ServerLine line;
    try {
        makeProvider = environment_.makeProvider();
        if (environment_.server) line.server = environment_.server();
    } catch (...) {
        makeProvider = [error = std::current_exception()]() -> newprompt::ScaffoldProvider {
            std::rethrow_exception(error);
        };
    }

    // The provider is made before the creation waits for its server's turn, which then is the
    // model's requests alone: composing comes after, on a file worker, as its time grows with
    // the prompt and the plan.
    const auto pasted = std::make_shared<const Pasted>(Pasted{rawPrompt_, title_});
    auto prepare = [makeProvider = std::move(makeProvider), server = std::move(line.server), pasted,
                    cancellation = quitCancellation()]() -> ServerRequest<Planned> {
        newprompt::ScaffoldProvider chosen;
        try {
            chosen = makeProvider();
        } catch (const std::exception& error) {
            return {.answer = Planned{std::nullopt, std::string(error.what())}};
        } catch (...) {
            return {.answer = Planned{std::nullopt, std::string("Unknown error.")}};
        }
        return {server, [chosen, prompt = text::trim(pasted->prompt), hint = text::trim(pasted->hint),
                         cancellation]() -> Planned {
                    try {
                        return {newprompt::requestScaffoldPlan(chosen, prompt, hint, cancellation), std::nullopt};
                    } catch (const std::exception& error) {
                        return {std::nullopt, std::string(error.what())};
                    } catch (...) {
                        return {std::nullopt, std::string("Unknown error.")};
                    }
                }};
    };

    // The rest runs on the long-lived owner, so it ends even when the sheet is gone; it
    // reaches the sheet only while the sheet exists and was not cancelled.
    QObject* owner = environment_.owner ? environment_.owner : QCoreApplication::instance();
    const auto presented = [sheet = QPointer<NewPromptSheetModel>(this)]() -> NewPromptSheetModel* {
        return sheet && !sheet->cancelled_ ? sheet.data() : nullptr;
    };
    auto saved = [environment = environment_, presented](QFuture<Saved> finished) {
        const Saved result = finished.takeResult();
        if (result.error) {
            if (NewPromptSheetModel* sheet = presented()) sheet->creationFailed(*result.error);
            return;
        }
        auto openAndClose = [fileOpener = environment.fileOpener, notOpened = environment.fileNotOpened,
                             file = result.file, presented] {
            if (fileOpener) {
                fileOpener->openFile(file.string(), [notOpened, path = file.string()](bool opened) {
                    if (!opened && notOpened) notOpened(couldNotOpenText(path));
                });
            }
            if (NewPromptSheetModel* sheet = presented()) sheet->creationFinished();
        };
        if (environment.reloadPrompts) {
            environment.reloadPrompts(std::move(openAndClose));
        } else {
            openAndClose();
        }
    };
    auto finish = [environment = environment_, presented, owner = QPointer<QObject>(owner), pasted,
                   confidentiality = confidentiality_, saved = std::move(saved)](QFuture<Planned> finished) {
        Planned planned = finished.takeResult();
        if (planned.error) {
            if (NewPromptSheetModel* sheet = presented()) sheet->creationFailed(*planned.error);
            return QtFuture::makeReadyFuture();
        }
        if (!owner) return QtFuture::makeReadyFuture();
        std::optional<std::string> workspacePath =
            environment.workspacePath ? environment.workspacePath() : std::nullopt;
        // In the line of the workspace it saves into.
        const FolderLine folder{workspacePath.value_or(std::string())};
        auto composeAndSave = [plan = std::move(planned.plan), pasted, confidentiality,
                               composing = environment.composing, workspacePath = std::move(workspacePath)]() -> Saved {
            try {
                if (composing) composing();
                const std::string content = newprompt::composeVeltoFile(
                    text::trim(pasted->prompt), text::trim(pasted->hint), plan, confidentiality->load());
                return {newprompt::saveVeltoFile(content, workspacePath), std::nullopt};
            } catch (const std::exception& error) {
                return {{}, std::string(error.what())};
            } catch (...) {
                return {{}, std::string("Unknown error.")};
            }
        };
        return runInBackground(owner.data(), std::move(composeAndSave), saved, folder);
    };
    auto start = [owner = QPointer<QObject>(owner), prepare = std::move(prepare), finish = std::move(finish)] {
        if (owner) runThroughServerLine(owner.data(), prepare, finish);
    };
    if (environment_.whenKeysKnown) {
        environment_.whenKeysKnown(std::move(start));
    } else {
        start();
    }
}

void NewPromptSheetModel::cancel() {
    cancelled_ = true;
    emit dismissRequested();
}

void NewPromptSheetModel::openHelp(SupportFlowStep step) {
    if (!environment_.notifications || !environment_.scheduler) return;
    dispatchSupportRoute(*environment_.notifications, *environment_.scheduler,
                         {step, SupportCategory::core, SupportSurface::app});
}

void NewPromptSheetModel::setCreating(bool creating) {
    if (creating_ == creating) return;
    creating_ = creating;
    emit creatingChanged(creating);
    canCreateMayHaveChanged();
}

void NewPromptSheetModel::creationFailed(const std::string& message) {
    errorMessage_ = message;
    emit errorMessageChanged();
    setCreating(false);
}

void NewPromptSheetModel::creationFinished() {
    const QPointer<NewPromptSheetModel> self(this);
    emit dismissRequested();
    if (self) setCreating(false);  // the view may have destroyed the sheet on dismissal
}

}  // namespace velto::app
