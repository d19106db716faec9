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

// What the worker hands back: the Promptfile text, or the text of the error that stopped it.
struct Generated {
    std::string content;
    std::optional<std::string> error;
};

}  // namespace

NewPromptSheetModel::NewPromptSheetModel(NewPromptEnvironment environment, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      confidentiality_(std::make_shared<std::atomic<Confidentiality>>(Confidentiality::low)) {}

void NewPromptSheetModel::setRawPrompt(std::string text) {
    rawPrompt_ = std::move(text);
    if (const bool can = canCreate(); can != couldCreate_) {
        couldCreate_ = can;
        emit canCreateChanged(can);
    }
}

void NewPromptSheetModel::setTitle(std::string text) { title_ = std::move(text); }

void NewPromptSheetModel::setConfidentiality(Confidentiality confidentiality) {
    confidentiality_->store(confidentiality);
}

bool NewPromptSheetModel::canCreate() const { return !creating_ && !text::isBlank(rawPrompt_); }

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
    // model's requests alone.
    auto prepare = [makeProvider = std::move(makeProvider), server = std::move(line.server), prompt = rawPrompt_,
                    hint = title_, confidentiality = confidentiality_,
                    cancellation = quitCancellation()]() -> ServerRequest<Generated> {
        newprompt::ScaffoldProvider chosen;
        try {
            chosen = makeProvider();
        } catch (const std::exception& error) {
            return {.answer = Generated{{}, std::string(error.what())}};
        } catch (...) {
            return {.answer = Generated{{}, std::string("Unknown error.")}};
        }
        return {server, [chosen, prompt, hint, confidentiality, cancellation]() -> Generated {
                    try {
                        return {newprompt::generateVeltoFile([&chosen] { return chosen; }, prompt, hint,
                                                             [&confidentiality] { return confidentiality->load(); },
                                                             cancellation),
                                std::nullopt};
                    } catch (const std::exception& error) {
                        return {{}, std::string(error.what())};
                    } catch (...) {
                        return {{}, std::string("Unknown error.")};
                    }
                }};
    };

    // The rest runs on the long-lived owner, so it ends even when the sheet is gone; it
    // reaches the sheet only while the sheet exists and was not cancelled.
    QObject* owner = environment_.owner ? environment_.owner : QCoreApplication::instance();
    const auto presented = [sheet = QPointer<NewPromptSheetModel>(this)]() -> NewPromptSheetModel* {
        return sheet && !sheet->cancelled_ ? sheet.data() : nullptr;
    };
    auto finish = [environment = environment_, presented](QFuture<Generated> finished) {
        const Generated generated = finished.takeResult();
        if (generated.error) {
            if (NewPromptSheetModel* sheet = presented()) sheet->creationFailed(*generated.error);
            return;
        }
        std::filesystem::path file;
        try {
            file = newprompt::saveVeltoFile(generated.content,
                                            environment.workspacePath ? environment.workspacePath() : std::nullopt);
        } catch (const std::exception& error) {
            if (NewPromptSheetModel* sheet = presented()) sheet->creationFailed(error.what());
            return;
        }
        auto openAndClose = [fileOpener = environment.fileOpener, notOpened = environment.fileNotOpened, file,
                             presented] {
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
    if (const bool can = canCreate(); can != couldCreate_) {
        couldCreate_ = can;
        emit canCreateChanged(can);
    }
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
