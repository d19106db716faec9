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
#include <future>
#include <memory>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace velto::app {

// The pool for the application's file work: the workspace's files, the loads, the intents
// that read prompts. Not Qt's global pool, which the painter and the start's workers share:
// a slow or stuck read (a network folder, a disk that hangs) must not keep them waiting.
inline QThreadPool* backgroundPool() {
    static QThreadPool pool;
    return &pool;
}

// The pool for work that waits on a server: the providers' and GitHub's requests. Apart from
// the file pool, so that a server that answers slowly, or a byte at a time, never holds back
// a load, a file read or an intent; and with room for many requests at once, so that stuck
// ones do not hold back a run against another server. Bounded all the same, as each request
// is a thread: a flood of runs waits in line rather than making threads without end.
inline constexpr int networkThreads = 32;

inline QThreadPool* networkPool() {
    struct Pool : QThreadPool {
        Pool() { setMaxThreadCount(networkThreads); }
    };
    static Pool pool;
    return &pool;
}

// Quitting ends every request still waiting on a server: each provider call and GitHub
// request takes this source's token, and the quit stops it. Tests put a fresh source in place
// between cases, with no request under way.
inline std::stop_source& transferStopSource() {
    static std::stop_source source;
    return source;
}

inline std::stop_token quitCancellation() { return transferStopSource().get_token(); }

// The end of the application's work, at quit: stops every request waiting on a server, then
// waits for both pools' workers until `deadline`. False when some work still runs then (a read
// that hangs): the caller must then leave without tearing down what that work may touch.
inline bool finishBackgroundWork(QDeadlineTimer deadline) {
    transferStopSource().request_stop();
    const auto remaining = [&deadline] {
        return deadline.isForever() ? -1 : static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0));
    };
    const bool network = networkPool()->waitForDone(remaining());
    const bool files = backgroundPool()->waitForDone(remaining());
    return network && files;
}

template <class Work, class Finish>
QFuture<void> runInBackground(QObject* owner, Work work, Finish finish, QThreadPool* pool = backgroundPool()) {
    using Result = std::invoke_result_t<Work&>;
    using Finished = std::invoke_result_t<Finish&, QFuture<Result>>;
    static_assert(std::is_void_v<Finished> || std::is_same_v<Finished, QFuture<void>>,
                  "finish returns nothing or a QFuture<void> to wait for");

    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    pool->start([guard = QPointer<QObject>(owner), work = std::move(work), finish = std::move(finish),
                 done]() mutable {
        auto result = std::make_shared<QPromise<Result>>();
        result->start();
        if constexpr (std::is_void_v<Result>) {
            work();
        } else {
            result->addResult(work());
        }
        result->finish();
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
