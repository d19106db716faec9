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
#include <QFuture>
#include <QMetaObject>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace velto::app {

// The pool for the application's long work: the workspace's files, the providers' and
// GitHub's requests. Not Qt's global pool, which the painter and the start's workers share:
// a slow or stuck read (a network folder, a disk that hangs) or a request waiting for its
// time-out must not keep them waiting.
inline QThreadPool* backgroundPool() {
    static QThreadPool pool;
    return &pool;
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
