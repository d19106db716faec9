#pragma once

// The intents that take a prompt (RunPrompt, FindPrompts and PromptInputKeys on
// com.velto.app.Intents): each finds the prompt in the application's loaded list (a
// snapshot its source hands over on the UI thread), then searches it, reads the Promptfile
// or asks the model on a worker thread, so the application stays responsive, and answers
// on the UI thread. The run's output goes to the clipboard here, on the UI thread, because
// the running application owns the clipboard.

#include <QFuture>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/AppServices.hpp"
#include "app/model/KeyringQueue.hpp"
#include "app/model/integration/PromptEntities.hpp"
#include "app/model/integration/RunPromptIntent.hpp"

namespace velto::app {

// What an intent answers: its value, or the description of what failed.
template <class T>
struct IntentReply {
    std::optional<T> value;
    std::string error;
    // The failure is a name that matches nothing (a prompt id no prompt has), which a
    // caller may want to tell from other failures.
    bool notFound = false;
};

class PromptIntents : public QObject {
    Q_OBJECT

public:
    PromptIntents(RunPromptIntentEnvironment environment, PromptListSource promptList,
                  std::shared_ptr<ClipboardWriting> clipboard, QObject* parent = nullptr);

    // Each call returns at once; `reply` gets the answer in a later turn of the event loop,
    // only while this object exists. The future ends once `reply` has run (or would have).

    // Runs the prompt; with copyOutput, a successful output replaces the clipboard first.
    // A failed run leaves the clipboard as it was. Its files are read on the file pool, its
    // key read from the keyring holding no thread while an unlock prompt is open, its inputs
    // checked and its prompt rendered on the preparation pool, and only then does it wait for
    // its server's turn.
    QFuture<void> runPrompt(RunPromptIntentRequest request, std::function<void(IntentReply<std::string>)> reply);
    // The prompts whose title, goal or a tag contains `query` (any case), in list order.
    // The list's failure, when it has one, is the answer's.
    QFuture<void> findPrompts(std::string query, std::function<void(IntentReply<std::vector<PromptEntity>>)> reply);
    // The input names of the prompt with this id, sorted (none for a prompt without inputs).
    // An id the list lacks is a notFound failure, "Prompt not found: <id>"; the list's
    // failure, when it has one, is the answer's.
    QFuture<void> promptInputKeys(std::string promptId,
                                  std::function<void(IntentReply<std::vector<std::string>>)> reply);

private:
    // `work` with the list, on a worker of the file pool; its answer to `reply` as
    // answerLater gives it.
    template <class T, class Work>
    QFuture<void> answerFromList(Work work, std::function<void(IntentReply<T>)> reply);
    // Calls `withList` on the UI thread with the list, at once or once the workspace has loaded.
    void withPromptList(std::function<void(PromptList)> withList);

    RunPromptIntentEnvironment environment_;
    // The environment's keyring, as a queue.
    std::shared_ptr<KeyringQueue> keyring_;
    PromptListSource promptList_;
    std::shared_ptr<ClipboardWriting> clipboard_;
};

}  // namespace velto::app
