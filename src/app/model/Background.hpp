#pragma once

// Work off the UI thread. `work` runs on a worker thread and must capture values only;
// `finish` then gets the finished work's future on the UI thread, in a later turn of its
// event loop (never inside the caller), and only while `owner` still exists: an owner that
// went away is never touched. The returned future ends when `finish` has ended (or, when
// `finish` returns a future, when that one has), or at once when the owner is gone, so no
// caller waits forever.
//
// The hand-back is posted to the application object, never to the owner: Qt 6.4's
// continuations keep a plain pointer to their context, which must not reach an object
// destroyed while the work was running.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QMetaObject>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

#include "app/model/WorkLines.hpp"

namespace velto::app {

// The pool for the application's file work: the workspace's files, the loads, the intents
// that read prompts. Not Qt's global pool, which the painter and the start's workers share:
// a slow or stuck read (a network folder, a disk that hangs) must not keep them waiting. Its
// threads are the file lines' to size (fileLines).
inline QThreadPool* backgroundPool() {
    static QThreadPool pool;
    return &pool;
}

// The pool that readies requests to a server before they wait for its turn: the checks of
// the inputs, rendering, building the provider. Apart from the file pool, so that the checks
// of a flood of runs never hold back a load or a file read; and apart from the network pool,
// so that they never hold a turn. Its threads are the preparation lines' to size.
inline QThreadPool* preparationPool() {
    static QThreadPool pool;
    return &pool;
}

// The pool for work that waits on a server: the providers' and GitHub's requests, and only
// them, once they are ready to be sent. Apart from the file pool, so that a server that
// answers slowly, or a byte at a time, never holds back a load, a file read or an intent.
// Its threads are the server lines' to size: every request under way has one, and a flood of
// requests waits in its servers' lines rather than making threads without end.
inline QThreadPool* networkPool() {
    static QThreadPool pool;
    return &pool;
}

// How many jobs of one line may be under way at once: a few, so that a server that never
// finishes its replies, a folder on a mount that hangs or a caller whose checks run long
// holds only a few threads.
inline constexpr int requestsPerServer = 4;
inline constexpr int readsPerFolder = 4;
inline constexpr int preparationsPerCaller = 4;
// How many jobs of each kind may be under way in all: it takes at least twenty servers that
// never answer (or folders that hang, or callers whose checks run long: four lines of four,
// then sixteen of one) to keep another waiting, and then only until one of theirs ends (a
// request that hears nothing for a minute gives up).
inline constexpr int threadsPerPool = 32;

// The lines are never destroyed: a job that ends while the pools are waited for at exit
// still hands its turn on.

// The file pool's work, each in the line of the folder it reads: the workspace's, or the one
// of the file.
inline WorkLines& fileLines() {
    static WorkLines& lines = *new WorkLines(backgroundPool(), readsPerFolder, threadsPerPool);
    return lines;
}

// The preparation pool's work, each in the line of the caller that asked for it.
inline WorkLines& preparationLines() {
    static WorkLines& lines = *new WorkLines(preparationPool(), preparationsPerCaller, threadsPerPool);
    return lines;
}

// The network pool's requests, each in the line of the server it goes to.
inline WorkLines& serverLines() {
    static WorkLines& lines = *new WorkLines(networkPool(), requestsPerServer, threadsPerPool);
    return lines;
}

// Where work runs: the line of the folder it reads (none: a line of work that reads no
// workspace), of the caller a request is readied for, or of the server a request goes to
// (none: a line of requests that reach no server, which end at once).
struct FolderLine {
    std::string folder;
};

// The caller: empty for the application's own windows (the person at the keyboard), the
// unique name of its connection for a caller over the session bus.
struct CallerLine {
    std::string caller;
};

struct ServerLine {
    std::optional<std::string> server;
};

// The line of a file read: the workspace's, when the file lies in it, else the file's folder.
inline FolderLine folderLineOf(const std::string& file, const std::optional<std::string>& workspace) {
    if (workspace && !workspace->empty()) {
        const std::string& root = *workspace;
        const bool slash = root.back() == '/';
        if (file.size() > root.size() && file.starts_with(root) && (slash || file[root.size()] == '/')) {
            return {root};
        }
    }
    const auto last = file.find_last_of('/');
    return {last == std::string::npos ? std::string() : file.substr(0, last)};
}

inline void startOn(const FolderLine& line, std::function<void()> job) {
    fileLines().start(line.folder, std::move(job));
}
inline void startOn(const CallerLine& line, std::function<void()> job) {
    preparationLines().start(line.caller, std::move(job));
}
inline void startOn(const ServerLine& line, std::function<void()> job) {
    serverLines().start(line.server.value_or(std::string()), std::move(job));
}

// A request made ready: the server it goes to, and what sends it there, which is all that
// runs in that server's turn.
template <class Result>
struct ServerRequest {
    using Value = Result;
    std::optional<std::string> server{};
    std::function<Result()> send{};
    // Set when making the request ready has already ended it (it failed): its result, handed
    // back at once, with nothing sent.
    std::optional<Result> answer{};
};

// Quitting ends every request still waiting on a server: each provider call and GitHub
// request takes this source's token, and the quit stops it. Tests put a fresh source in place
// between cases, with no request under way.
inline std::stop_source& transferStopSource() {
    static std::stop_source source;
    return source;
}

inline std::stop_token quitCancellation() { return transferStopSource().get_token(); }

// The end of the application's work, at quit: stops every request waiting on a server, then
// waits for the pools' workers until `deadline`. False when some work still runs then (a read
// that hangs): the caller must then leave without tearing down what that work may touch.
// The pools are waited for in the order work passes through them (a file read readies a
// request, which is then sent), so that none is fed once it has been waited for.
inline bool finishBackgroundWork(QDeadlineTimer deadline) {
    transferStopSource().request_stop();
    const auto remaining = [&deadline] {
        return deadline.isForever() ? -1 : static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0));
    };
    const bool files = backgroundPool()->waitForDone(remaining());
    const bool preparation = preparationPool()->waitForDone(remaining());
    const bool network = networkPool()->waitForDone(remaining());
    return files && preparation && network;
}

namespace background {

// `work`'s result, or its end, as a finished promise.
template <class Result, class Work>
std::shared_ptr<QPromise<Result>> resultOf(Work& work) {
    auto result = std::make_shared<QPromise<Result>>();
    result->start();
    if constexpr (std::is_void_v<Result>) {
        work();
    } else {
        result->addResult(work());
    }
    result->finish();
    return result;
}

// Hands a finished result to `finish` on the UI thread, only while `owner` exists; `done` ends
// once `finish` has.
template <class Result, class Finish>
auto handBack(QObject* owner, Finish finish, std::shared_ptr<QPromise<void>> done) {
    using Finished = std::invoke_result_t<Finish&, QFuture<Result>>;
    static_assert(std::is_void_v<Finished> || std::is_same_v<Finished, QFuture<void>>,
                  "finish returns nothing or a QFuture<void> to wait for");
    return [guard = QPointer<QObject>(owner), finish = std::move(finish),
            done = std::move(done)](std::shared_ptr<QPromise<Result>> result) mutable {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, finish = std::move(finish), done, result]() mutable {
                if (guard.isNull()) {
                    done->finish();
                    return;
                }
                if constexpr (std::is_void_v<Finished>) {
                    finish(result->future());
                    done->finish();
                } else {
                    finish(result->future())
                        .then([done] { done->finish(); })
                        .onCanceled([done] { done->finish(); });
                }
            },
            Qt::QueuedConnection);
    };
}

}  // namespace background

template <class Work, class Finish, class Where = FolderLine>
QFuture<void> runInBackground(QObject* owner, Work work, Finish finish, Where where = {}) {
    using Result = std::invoke_result_t<Work&>;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    auto handBack = background::handBack<Result>(owner, std::move(finish), done);
    startOn(where, [work = std::move(work), handBack = std::move(handBack)]() mutable {
        handBack(background::resultOf<Result>(work));
    });
    return future;
}

// Sends a ready request in its server's line and gives its result to `handBack`
// (background::handBack).
template <class Result, class HandBack>
void sendInLine(ServerRequest<Result> request, HandBack handBack) {
    if (request.answer) {
        auto answered = [&request] { return std::move(*request.answer); };
        handBack(background::resultOf<Result>(answered));
        return;
    }
    startOn(ServerLine{std::move(request.server)},
            [send = std::move(request.send), handBack = std::move(handBack)]() mutable {
                handBack(background::resultOf<Result>(send));
            });
}

// For a request readied first: `prepare` runs in `where` (the line of the application's own
// windows unless given; a folder's line for one that reads files) and returns a
// ServerRequest, whose `send` alone then waits in that server's line; `finish` gets its
// result as with runInBackground. Readying a request never holds a turn of its server nor a
// network thread.
template <class Prepare, class Finish, class Where = CallerLine>
QFuture<void> runThroughServerLine(QObject* owner, Prepare prepare, Finish finish, Where where = {}) {
    using Result = typename std::invoke_result_t<Prepare&>::Value;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    startOn(where, [prepare = std::move(prepare),
                   handBack = background::handBack<Result>(owner, std::move(finish), done)]() mutable {
        sendInLine<Result>(prepare(), std::move(handBack));
    });
    return future;
}

// Runs `work` on `pool` and hands back a future to wait on: for work the caller must see
// finished before it goes on, rather than a result handed back through the event loop.
template <class Work>
std::shared_future<std::invoke_result_t<Work&>> startOnWorker(Work work,
                                                              QThreadPool* pool = QThreadPool::globalInstance()) {
    using Result = std::invoke_result_t<Work&>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::shared_future<Result> done = task->get_future().share();
    pool->start([task] { (*task)(); });
    return done;
}

}  // namespace velto::app
