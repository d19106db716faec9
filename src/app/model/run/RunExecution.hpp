#pragma once

// One run of a prompt from the application: the provider call on a worker thread, then,
// back on the UI thread, the run record and the hand-over to whoever asked. The run belongs
// to a RunSession that a long-lived object owns, not to the sheet that started it: a sheet
// closed while the model is still answering neither cancels the run nor stops its record,
// and is never reached once it is gone.

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "app/model/ProviderKeys.hpp"
#include "app/model/ProviderSettings.hpp"
#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/models/PromptDocument.hpp"
#include "veltokit/rendering/TemplateRenderer.hpp"
#include "veltokit/run/PromptRunResult.hpp"

namespace velto::app {

// The settings that decide whether and where a run is recorded, read after the model has
// answered, so that a workspace chosen or a tribe setting changed meanwhile applies.
struct RunRecordingSettings {
    std::optional<std::string> workspacePath;
    bool allowTribeRunHistory = false;
};

// Record iff a workspace is set (an empty path counts as none) and the prompt is not a
// tribe prompt while tribe run history is off.
bool shouldRecordRun(const PromptDocument& prompt, const RunRecordingSettings& settings);

// What became of a run's record: the file written, or why it could not be written. Both
// are empty when the rules say the run is not recorded.
struct RunRecording {
    std::optional<std::filesystem::path> file;
    std::optional<std::string> error;
};

// Writes the run's record when shouldRecordRun allows, with the inputs the run was given
// (not the runner's filled-in values), stamped `now`. A save that fails throws nothing: its
// error's text comes back, and the output is shown all the same. A workspace folder that is
// no longer there is such a failure: it is never made again for the record.
RunRecording recordRun(const PromptDocument& prompt, const InputValues& inputs, const PromptRunResult& result,
                       const RunRecordingSettings& settings, Instant now);

// Everything the worker needs, copied when the run starts.
struct RunRequest {
    PromptDocument prompt;
    InputValues inputs;  // the effective inputs
    ProviderSettings providerSettings;
};

// Either the runner's result or the description of what failed (a provider that cannot
// be built, inputs the runner rejects, the provider's own error).
struct RunOutcome {
    std::optional<PromptRunResult> result;
    std::string error;
    // A run that succeeded but whose record could not be written: why (the save's error).
    std::optional<std::string> recordError;

    bool succeeded() const noexcept { return result.has_value(); }
};

using ProviderMaker = std::function<ConfiguredProvider(const ProviderSettings&)>;
using RecordingSettingsReader = std::function<RunRecordingSettings()>;

// The run made ready, on any thread: the provider built and the inputs checked and rendered,
// throwing what either throws. What is left is the request that sends the rendered prompt, to
// the server the provider settings choose (providerServer). A stop request on `cancellation`
// ends that request with a failure.
struct PreparedRun {
    std::optional<std::string> server;
    std::function<PromptRunResult()> send;
};
PreparedRun prepareRun(const RunRequest& request, const ProviderMaker& makeProvider, std::stop_token cancellation = {});

class RunSession : public QObject {
    Q_OBJECT

public:
    // Handed the outcome to keep: its output is not copied on the way.
    using Completion = std::function<void(RunOutcome)>;

    // Starts `request` and returns at once: once `keys` are known (when its provider needs a
    // key; none: at once) it is made ready on the preparation pool (prepareRun), then sent in
    // the line of its server; quitting ends its request (closing the sheet does not). When
    // the model has answered, on the UI thread: a success is recorded by the settings
    // `readRecording` gives at that moment, in the workspace's folder line (a record that
    // cannot be written is reported on standard error and in the outcome's recordError), then
    // `completion` is called on the UI thread, only if `receiver` still exists.
    // The session belongs to `owner` (the application object when none is given), which
    // must outlive the run for it to be recorded, and deletes itself once done.
    static RunSession* start(RunRequest request, ProviderMaker makeProvider, RecordingSettingsReader readRecording,
                             QObject* receiver, Completion completion, QObject* owner = nullptr,
                             std::shared_ptr<ProviderKeys> keys = nullptr);

signals:
    // Emitted once the run is over and recorded (or not), after the completion.
    void finished();

private:
    RunSession(RunRequest request, RecordingSettingsReader readRecording, QObject* receiver, Completion completion,
               QObject* owner);
    void finish(RunOutcome outcome);
    void complete(RunOutcome outcome);

    PromptDocument prompt_;
    InputValues inputs_;
    RecordingSettingsReader readRecording_;
    QPointer<QObject> receiver_;
    Completion completion_;
};

}  // namespace velto::app
