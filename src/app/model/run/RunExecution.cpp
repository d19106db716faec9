#include "app/model/run/RunExecution.hpp"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <exception>
#include <utility>

#include "veltokit/Workspace.hpp"
#include "veltokit/run/PromptRunner.hpp"
#include "veltokit/run/RunHistory.hpp"

namespace velto::app {

bool shouldRecordRun(const PromptDocument& prompt, const RunRecordingSettings& settings) {
    if (!settings.workspacePath || settings.workspacePath->empty()) return false;
    return !prompt.tribeId || settings.allowTribeRunHistory;
}

std::optional<std::filesystem::path> recordRun(const PromptDocument& prompt, const InputValues& inputs,
                                               const PromptRunResult& result, const RunRecordingSettings& settings,
                                               Instant now) {
    if (!shouldRecordRun(prompt, settings)) return std::nullopt;
    RunRecord record{result.promptId, now, result.provider, result.model, result.durationMs, inputs, result.output};
    try {
        return RunHistory(Workspace(*settings.workspacePath)).save(record);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

RunOutcome performRun(const RunRequest& request, const ProviderMaker& makeProvider) {
    try {
        ConfiguredProvider configured = makeProvider(request.providerSettings);
        PromptRunner runner(std::move(configured.provider));
        return {runner.run(request.prompt, request.inputs, configured.options), {}};
    } catch (const std::exception& error) {
        return {std::nullopt, error.what()};
    } catch (...) {
        return {std::nullopt, "The run failed for an unknown reason."};
    }
}

RunSession::RunSession(RunRequest request, RecordingSettingsReader readRecording, QObject* receiver,
                       Completion completion, QObject* owner)
    : QObject(owner),
      prompt_(std::move(request.prompt)),
      inputs_(std::move(request.inputs)),
      readRecording_(std::move(readRecording)),
      receiver_(receiver),
      completion_(std::move(completion)) {}

RunSession* RunSession::start(RunRequest request, ProviderMaker makeProvider, RecordingSettingsReader readRecording,
                              QObject* receiver, Completion completion, QObject* owner) {
    if (!owner) owner = QCoreApplication::instance();
    // The worker gets copies only; the session keeps what the record needs.
    auto* session = new RunSession(request, std::move(readRecording), receiver, std::move(completion), owner);
    // The watcher reports through the event loop even when the worker is already done, so
    // the caller always sees start() return before the run ends.
    auto* watcher = new QFutureWatcher<RunOutcome>(session);
    connect(watcher, &QFutureWatcherBase::finished, session, [session, watcher] { session->finish(watcher->result()); });
    watcher->setFuture(QtConcurrent::run([request = std::move(request), makeProvider = std::move(makeProvider)] {
        return performRun(request, makeProvider);
    }));
    return session;
}

void RunSession::finish(const RunOutcome& outcome) {
    if (outcome.succeeded()) {
        recordRun(prompt_, inputs_, *outcome.result, readRecording_ ? readRecording_() : RunRecordingSettings{},
                  currentInstant());
    }
    if (receiver_ && completion_) completion_(outcome);
    emit finished();
    deleteLater();
}

}  // namespace velto::app
