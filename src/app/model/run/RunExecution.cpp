#include "app/model/run/RunExecution.hpp"

#include "app/model/Background.hpp"
#include "app/model/state/AppStateError.hpp"
#include "app/model/state/FreedMemory.hpp"
#include "app/model/state/PromptLoading.hpp"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPromise>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "veltokit/Workspace.hpp"
#include "veltokit/run/PromptRunner.hpp"
#include "veltokit/run/RunHistory.hpp"

namespace velto::app {

bool shouldRecordRun(const PromptDocument& prompt, const RunRecordingSettings& settings) {
    if (!settings.workspacePath || settings.workspacePath->empty()) return false;
    return !prompt.tribeId || settings.allowTribeRunHistory;
}

RunRecording recordRun(const PromptDocument& prompt, const InputValues& inputs, const PromptRunResult& result,
                       const RunRecordingSettings& settings, Instant now) {
    if (!shouldRecordRun(prompt, settings)) return {};
    // The output is written from the result: it may be megabytes.
    const RunRecord record{result.promptId, now, result.provider, result.model, result.durationMs, inputs, {},
                           result.cut};
    // The workspace may have gone while the model answered: runs/ would make it again.
    if (workspaceFolderMissing(*settings.workspacePath)) {
        return {std::nullopt, AppStateError::workspaceMissing(*settings.workspacePath).what()};
    }
    try {
        return {RunHistory(Workspace(*settings.workspacePath)).save(record, result.output), std::nullopt};
    } catch (const std::exception& error) {
        return {std::nullopt, error.what()};
    } catch (...) {
        return {std::nullopt, "The record could not be written for an unknown reason."};
    }
}

PreparedRun prepareRun(const RunRequest& request, const ProviderMaker& makeProvider, std::stop_token cancellation) {
    ConfiguredProvider configured = makeProvider(request.providerSettings);
    std::string rendered = PromptRunner::render(request.prompt, request.inputs);
    return {providerServer(request.providerSettings),
            [prompt = request.prompt, rendered = std::move(rendered), configured = std::move(configured),
             cancellation = std::move(cancellation)] {
                return PromptRunner(configured.provider).send(prompt, rendered, configured.options, cancellation);
            }};
}

namespace {

// What `step` gives, or what it throws, as the run's outcome.
template <class Step>
RunOutcome outcomeOf(Step&& step) {
    try {
        return {step(), {}, std::nullopt};
    } catch (const std::exception& error) {
        return {std::nullopt, error.what(), std::nullopt};
    } catch (...) {
        return {std::nullopt, "The run failed for an unknown reason.", std::nullopt};
    }
}

// The run made ready and sent; its outcome to `answer`, at once when it cannot be made ready.
void readyAndSend(const RunRequest& request, const ProviderMaker& makeProvider, std::stop_token cancellation,
                  std::function<void(RunOutcome)> answer) {
    std::optional<PreparedRun> prepared;
    RunOutcome failed = outcomeOf([&] {
        prepared = prepareRun(request, makeProvider, std::move(cancellation));
        return PromptRunResult{};
    });
    if (!prepared) return answer(std::move(failed));
    startOn(ServerLine{std::move(prepared->server)}, [answer = std::move(answer), send = std::move(prepared->send)] {
        RunOutcome outcome = outcomeOf(send);
        // The pages the reply's text and its parsing took go back before the answer is shown,
        // which takes as many again.
        releaseFreedMemory();
        answer(std::move(outcome));
    });
}

}  // namespace

RunSession::RunSession(RunRequest request, RecordingSettingsReader readRecording, QObject* receiver,
                       Completion completion, QObject* owner)
    : QObject(owner),
      prompt_(std::move(request.prompt)),
      inputs_(std::move(request.inputs)),
      readRecording_(std::move(readRecording)),
      receiver_(receiver),
      completion_(std::move(completion)) {}

RunSession* RunSession::start(RunRequest request, ProviderMaker makeProvider, RecordingSettingsReader readRecording,
                              QObject* receiver, Completion completion, QObject* owner,
                              std::shared_ptr<ProviderKeys> keys) {
    if (!owner) owner = QCoreApplication::instance();
    // The worker gets copies only; the session keeps what the record needs.
    auto* session = new RunSession(request, std::move(readRecording), receiver, std::move(completion), owner);
    // The watcher reports through the event loop even when the worker is already done, so
    // the caller always sees start() return before the run ends. The outcome is taken out of
    // the future, not copied: an answer may be megabytes.
    static_assert(std::is_nothrow_move_constructible_v<RunOutcome>, "takeResult copies what may throw as it moves");
    auto* watcher = new QFutureWatcher<RunOutcome>(session);
    connect(watcher, &QFutureWatcherBase::finished, session, [session, watcher] {
        QFuture<RunOutcome> finished = watcher->future();
        if (finished.resultCount() == 0) return;
        session->finish(finished.takeResult());
    });
    auto outcome = std::make_shared<QPromise<RunOutcome>>();
    outcome->start();
    watcher->setFuture(outcome->future());
    // Made ready first, so that a run's turn in its server's line is the request alone: a
    // run against a server that never finishes its replies waits behind at most a few others,
    // and one against another server starts at once.
    const bool needsKey = keys && needsProviderKey(request.providerSettings.providerSelection);
    auto ready = [outcome, request = std::move(request), makeProvider = std::move(makeProvider),
                  cancellation = quitCancellation()] {
        startOn(CallerLine{}, [outcome, request, makeProvider, cancellation] {
            readyAndSend(request, makeProvider, cancellation, [outcome](RunOutcome result) {
                outcome->addResult(std::move(result));
                outcome->finish();
            });
        });
    };
    // A run started before the keyring has answered waits for its key, holding no thread.
    if (needsKey) {
        keys->whenKnown(std::move(ready));
    } else {
        ready();
    }
    return session;
}

void RunSession::finish(RunOutcome outcome) {
    if (!outcome.succeeded()) return complete(std::move(outcome));
    RunRecordingSettings settings = readRecording_ ? readRecording_() : RunRecordingSettings{};
    if (!shouldRecordRun(prompt_, settings)) return complete(std::move(outcome));
    // Written in the workspace's folder line: a workspace on a mount that stops answering
    // holds that line, never the UI thread. The record is written from the outcome, which then
    // goes on to the completion: an answer of megabytes is copied for neither.
    const FolderLine line{*settings.workspacePath};
    auto shared = std::make_shared<RunOutcome>(std::move(outcome));
    runInBackground(
        this,
        [prompt = prompt_, inputs = inputs_, shared, settings = std::move(settings), now = currentInstant()] {
            std::optional<std::string> error = recordRun(prompt, inputs, *shared->result, settings, now).error;
            // Likewise the record's text.
            releaseFreedMemory();
            return error;
        },
        [this, shared](QFuture<std::optional<std::string>> recorded) {
            shared->recordError = recorded.result();
            // Also for a sheet already closed, whose person would otherwise never hear of it.
            if (shared->recordError) {
                const std::string line = "Run of " + prompt_.id + " not recorded: " + *shared->recordError + "\n";
                std::fwrite(line.data(), 1, line.size(), stderr);
                std::fflush(stderr);
            }
            complete(std::move(*shared));
        },
        line);
}

void RunSession::complete(RunOutcome outcome) {
    if (receiver_ && completion_) completion_(std::move(outcome));
    emit finished();
    deleteLater();
}

}  // namespace velto::app
