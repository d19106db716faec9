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

// `work` on a file worker, in the line of the folder it reads; its reply to `reply` on the UI
// thread, in a later turn of the event loop, only while `owner` exists.
template <class T, class Work>
QFuture<void> answerLater(QObject* owner, FolderLine folder, Work work, std::function<void(IntentReply<T>)> reply) {
    return runInBackground(
        owner, [work = std::move(work)] { return replyOf(work); },
        [reply = std::move(reply)](QFuture<IntentReply<T>> finished) {
            if (reply) reply(finished.takeResult());
        },
        std::move(folder));
}

// The failure of a step, as the run's reply.
template <class T, class U>
IntentReply<T> failureOf(const IntentReply<U>& failed) {
    return {std::nullopt, failed.error, failed.notFound};
}

}  // namespace

PromptIntents::PromptIntents(RunPromptIntentEnvironment environment, PromptListSource promptList,
                             std::shared_ptr<ClipboardWriting> clipboard, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      keyring_(KeyringQueue::over(environment_.secrets)),
      promptList_(std::move(promptList)),
      clipboard_(std::move(clipboard)) {}

void PromptIntents::withPromptList(std::function<void(PromptList)> withList) {
    if (promptList_) {
        promptList_(std::move(withList));
    } else {
        PromptList none;
        none.failure = "The prompts are not loaded.";
        withList(std::move(none));
    }
}

template <class T, class Work>
QFuture<void> PromptIntents::answerFromList(Work work, std::function<void(IntentReply<T>)> reply) {
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    // The list comes on the UI thread, at once or once the workspace has loaded; the work
    // then runs on a worker with it.
    withPromptList([self = QPointer<PromptIntents>(this), work = std::move(work), reply = std::move(reply),
                    done](PromptList list) mutable {
        if (!self) {
            done->finish();
            return;
        }
        FolderLine folder{list.workspacePath};
        answerLater<T>(self, std::move(folder), [list = std::move(list), work = std::move(work)] { return work(list); },
                       std::move(reply))
            .then([done] { done->finish(); })
            .onCanceled([done] { done->finish(); });
    });
    return future;
}

QFuture<void> PromptIntents::runPrompt(RunPromptIntentRequest request,
                                       std::function<void(IntentReply<std::string>)> reply) {
    using Reply = IntentReply<std::string>;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    // The clipboard is reached through this object, which the hand-back only calls while it exists.
    auto answer = [this, copy = request.copyOutput, reply = std::move(reply)](QFuture<Reply> finished) {
        Reply answered = finished.takeResult();
        if (copy && answered.value && clipboard_) clipboard_->copy(*answered.value);
        if (reply) reply(std::move(answered));
    };
    withPromptList([self = QPointer<PromptIntents>(this), request = std::move(request), answer = std::move(answer),
                    done](PromptList list) mutable {
        if (!self) {
            done->finish();
            return;
        }
        auto handBack = background::handBack<Reply>(self, std::move(answer), done);
        auto failed = [handBack](Reply failure) mutable {
            auto answered = [&failure] { return std::move(failure); };
            handBack(background::resultOf<Reply>(answered));
        };
        // Each step where its waiting holds back nothing else: the files in the workspace's
        // line of the file pool, the key in the keyring's queue (no thread waits on an unlock
        // prompt), the checks and the rendering in the caller's line of the preparation pool;
        // only the request waits for its server's turn.
        const FolderLine folder{list.workspacePath};
        auto checked = [makeProvider = self->environment_.makeProvider, cancellation = quitCancellation(), handBack,
                        failed, caller = CallerLine{request.caller}](RunPromptIntentDraft draft) mutable {
            startOn(caller, [draft = std::move(draft), makeProvider, cancellation, handBack, failed]() mutable {
                IntentReply<ServerRequest<std::string>> prepared =
                    replyOf([&] { return prepareRunPromptIntent(draft, makeProvider, cancellation); });
                if (!prepared.value) return failed(failureOf<std::string>(prepared));
                sendInLine<Reply>({std::move(prepared.value->server),
                                   [send = std::move(prepared.value->send)] { return replyOf(send); }},
                                  std::move(handBack));
            });
        };
        startOn(folder, [list = std::move(list), request = std::move(request),
                         preferences = self->environment_.preferences, keyring = self->keyring_, checked,
                         failed]() mutable {
            IntentReply<RunPromptIntentDraft> drafted =
                replyOf([&] { return draftRunPromptIntent(request, list, preferences); });
            if (!drafted.value) return failed(failureOf<std::string>(drafted));
            if (!drafted.value->keyAccount || !keyring) {
                checked(std::move(*drafted.value));
                return;
            }
            const std::string account = *drafted.value->keyAccount;
            keyring->enqueueRead(keyringService, account,
                                 [draft = std::move(*drafted.value), checked](const SecretLookup& found) mutable {
                                     // An absent or unreadable item reads as no key; a locked
                                     // keyring is said to be locked.
                                     setDraftKey(draft, found);
                                     checked(std::move(draft));
                                 });
        });
    });
    return future;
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
