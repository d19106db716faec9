#include "app/model/integration/PromptIntents.hpp"

#include <QPointer>
#include <QPromise>

#include <exception>
#include <memory>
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

template <class T>
constexpr bool isServerRequest = false;
template <class T>
constexpr bool isServerRequest<ServerRequest<T>> = true;

// Work that returns a ServerRequest makes its request in the line of that server, after the
// rest of it has run on the network pool; `pool` is not used then.
template <class T, class Work>
QFuture<void> answerLater(QObject* owner, Work work, std::function<void(IntentReply<T>)> reply,
                          std::function<void(const IntentReply<T>&)> beforeReply = {},
                          QThreadPool* pool = backgroundPool()) {
    auto answer = [reply = std::move(reply), beforeReply = std::move(beforeReply)](QFuture<IntentReply<T>> finished) {
        IntentReply<T> answer = finished.takeResult();
        if (beforeReply) beforeReply(answer);
        if (reply) reply(std::move(answer));
    };
    if constexpr (isServerRequest<std::invoke_result_t<Work&>>) {
        return runThroughServerLine(
            owner,
            [work = std::move(work)]() -> ServerRequest<IntentReply<T>> {
                IntentReply<ServerRequest<T>> prepared = replyOf(work);
                if (!prepared.value) {
                    return {std::nullopt, [failed = IntentReply<T>{std::nullopt, prepared.error, prepared.notFound}] {
                                return failed;
                            }};
                }
                return {std::move(prepared.value->server),
                        [send = std::move(prepared.value->send)] { return replyOf(send); }};
            },
            std::move(answer));
    } else {
        return runInBackground(owner, [work = std::move(work)] { return replyOf(work); }, std::move(answer), pool);
    }
}

}  // namespace

PromptIntents::PromptIntents(RunPromptIntentEnvironment environment, PromptListSource promptList,
                             std::shared_ptr<ClipboardWriting> clipboard, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      promptList_(std::move(promptList)),
      clipboard_(std::move(clipboard)) {}

template <class T, class Work>
QFuture<void> PromptIntents::answerFromList(Work work, std::function<void(IntentReply<T>)> reply,
                                            std::function<void(const IntentReply<T>&)> beforeReply,
                                            QThreadPool* pool) {
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    // The list comes on the UI thread, at once or once the workspace has loaded; the work
    // then runs on a worker with it.
    auto withList = [self = QPointer<PromptIntents>(this), work = std::move(work), reply = std::move(reply),
                     beforeReply = std::move(beforeReply), done, pool](PromptList list) mutable {
        if (!self) {
            done->finish();
            return;
        }
        answerLater<T>(
            self, [list = std::move(list), work = std::move(work)] { return work(list); }, std::move(reply),
            std::move(beforeReply), pool ? pool : backgroundPool())
            .then([done] { done->finish(); })
            .onCanceled([done] { done->finish(); });
    };
    if (promptList_) {
        promptList_(std::move(withList));
    } else {
        PromptList none;
        none.failure = "The prompts are not loaded.";
        withList(std::move(none));
    }
    return future;
}

QFuture<void> PromptIntents::runPrompt(RunPromptIntentRequest request,
                                       std::function<void(IntentReply<std::string>)> reply) {
    const bool copy = request.copyOutput;
    // The clipboard is reached through this object, which the hand-back only calls while it exists.
    const auto copyOutput = [this, copy](const IntentReply<std::string>& answer) {
        if (copy && answer.value && clipboard_) clipboard_->copy(*answer.value);
    };
    return answerFromList<std::string>(
        [request = std::move(request), environment = environment_,
         cancellation = quitCancellation()](const PromptList& list) {
            return prepareRunPromptIntent(request, list, environment, cancellation);
        },
        // It waits on the model: the other intents' file work must not wait behind it, nor a
        // run against another server behind many against one.
        std::move(reply), copyOutput, networkPool());
}

QFuture<void> PromptIntents::findPrompts(std::string query,
                                         std::function<void(IntentReply<std::vector<PromptEntity>>)> reply) {
    return answerFromList<std::vector<PromptEntity>>(
        [query = std::move(query)](const PromptList& list) {
            requireListedWorkspace(list);
            return entitiesMatching(*list.entities, query);
        },
        std::move(reply));
}

QFuture<void> PromptIntents::promptInputKeys(std::string promptId,
                                             std::function<void(IntentReply<std::vector<std::string>>)> reply) {
    return answerFromList<std::vector<std::string>>(
        [promptId = std::move(promptId)](const PromptList& list) {
            requireListedWorkspace(list);
            const PromptEntity* found = entityWithId(*list.entities, promptId);
            if (!found) throw NotFound("Prompt not found: " + text::abbreviated(promptId));
            return inputKeyOptions(*found);
        },
        std::move(reply));
}

}  // namespace velto::app
