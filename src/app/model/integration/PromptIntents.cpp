#include "app/model/integration/PromptIntents.hpp"

#include <exception>
#include <stdexcept>
#include <utility>

#include "app/model/Background.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app {

namespace {

// A name that matches nothing: the reply says so apart from other failures.
class NotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `work` on a worker; its value or its error's text.
template <class Work>
auto replyOf(const Work& work) -> IntentReply<decltype(work())> {
    try {
        return {work(), {}};
    } catch (const NotFound& error) {
        return {std::nullopt, error.what(), true};
    } catch (const std::exception& error) {
        return {std::nullopt, error.what()};
    } catch (...) {
        return {std::nullopt, "The request failed for an unknown reason."};
    }
}

template <class T, class Work>
QFuture<void> answerLater(QObject* owner, Work work, std::function<void(IntentReply<T>)> reply,
                          std::function<void(const IntentReply<T>&)> beforeReply = {},
                          QThreadPool* pool = backgroundPool()) {
    return runInBackground(
        owner, [work = std::move(work)] { return replyOf(work); },
        [reply = std::move(reply), beforeReply = std::move(beforeReply)](QFuture<IntentReply<T>> finished) {
            IntentReply<T> answer = finished.takeResult();
            if (beforeReply) beforeReply(answer);
            if (reply) reply(std::move(answer));
        },
        pool);
}

}  // namespace

PromptIntents::PromptIntents(RunPromptIntentEnvironment environment, std::shared_ptr<ClipboardWriting> clipboard,
                             QObject* parent)
    : QObject(parent), environment_(std::move(environment)), clipboard_(std::move(clipboard)) {}

QFuture<void> PromptIntents::runPrompt(RunPromptIntentRequest request,
                                       std::function<void(IntentReply<std::string>)> reply) {
    const bool copy = request.copyOutput;
    // The clipboard is reached through this object, which the hand-back only calls while it exists.
    const auto copyOutput = [this, copy](const IntentReply<std::string>& answer) {
        if (copy && answer.value && clipboard_) clipboard_->copy(*answer.value);
    };
    return answerLater<std::string>(
        this,
        [request = std::move(request), environment = environment_, cancellation = quitCancellation()] {
            return performRunPromptIntent(request, environment, cancellation);
        },
        // It waits on the model: the other intents' file work must not wait behind it.
        std::move(reply), copyOutput, networkPool());
}

QFuture<void> PromptIntents::findPrompts(std::string query,
                                         std::function<void(IntentReply<std::vector<PromptEntity>>)> reply) {
    return answerLater<std::vector<PromptEntity>>(
        this,
        [query = std::move(query), preferences = environment_.preferences] {
            return PromptEntityQuery(preferences).entitiesMatching(query);
        },
        std::move(reply));
}

QFuture<void> PromptIntents::promptInputKeys(std::string promptId,
                                             std::function<void(IntentReply<std::vector<std::string>>)> reply) {
    return answerLater<std::vector<std::string>>(
        this,
        [promptId = std::move(promptId), preferences = environment_.preferences] {
            std::vector<PromptEntity> found = PromptEntityQuery(preferences).entities({promptId});
            if (found.empty()) throw NotFound("Prompt not found: " + text::abbreviated(promptId));
            return inputKeyOptions(std::move(found.front()));
        },
        std::move(reply));
}

}  // namespace velto::app
