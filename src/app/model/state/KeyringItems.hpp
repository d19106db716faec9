#pragma once

// What the application knows of the keyring items it writes (the provider keys, the GitHub
// token), and the one way the UI thread calls the keyring: in turn, on the keyring's own
// thread, with the outcome handed back to the UI thread.

#include <QCoreApplication>
#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/model/KeyringQueue.hpp"

namespace velto::app {

// What the application knows of a secret's keyring item, for the Settings window's lines.
enum class KeyringItemStatus {
    unknown,     // the keyring has not answered yet
    stored,      // the item holds a text that is not empty
    absent,      // no item, or an empty one
    unreadable,  // an item is there but could not be read: an unlock was refused
    noKeyring,   // no Secret Service to read from or store in
};

// The status and the last write failure of each item, and the writes asked for each, so
// that a read answered after a write is dropped. The change-reporting calls return whether
// observers should hear of it.
class KeyringItems {
public:
    std::uint64_t writesOf(std::string_view account) const;
    void countWrite(std::string_view account);

    // Why the item could not be stored or removed, until a later write of it succeeds.
    std::optional<std::string> writeFailure(std::string_view account) const;
    // What the keyring holds for the item, as the start's read found it and every
    // successful write of the item since left it.
    KeyringItemStatus status(std::string_view account) const;

    bool setStatus(std::string_view account, KeyringItemStatus status);
    // Records the outcome of a write; returns whether the failure of the item changed.
    bool writeFinished(std::string_view account, const std::optional<std::string>& failure);
    // The status a read found, unless a write of the item was asked for since (`asked`
    // counts the writes when the read was asked): that write's outcome tells.
    bool readFinished(std::string_view account, std::uint64_t asked, const SecretLookup& found);

private:
    std::map<std::string, std::uint64_t, std::less<>> writes_;
    std::map<std::string, std::string, std::less<>> failures_;
    std::map<std::string, KeyringItemStatus, std::less<>> statuses_;
};

// A keyring write on the keyring's thread: the error's text, or nothing when it succeeded.
inline std::optional<std::string> keyringFailure(const std::function<void()>& write) {
    try {
        write();
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

namespace keyringcall {

// Hands `result` to `finish` on the UI thread, in a later turn of the event loop, only while
// `guard` holds its owner; `done` ends when `finish` has (or the future it returns has).
template <class Result, class Finish>
void handBack(KeyringQueue::Deliver& deliver, QPointer<QObject> guard, Finish finish,
              std::shared_ptr<QPromise<void>> done, std::shared_ptr<Result> result) {
    using Finished = std::invoke_result_t<Finish&, Result>;
    // Once the queue is closed the application may be going: the result is dropped.
    deliver([&] {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return;
        QMetaObject::invokeMethod(
            application,
            [guard, finish = std::move(finish), done, result]() mutable {
                if (guard.isNull()) {
                    done->finish();
                    return;
                }
                if constexpr (std::is_void_v<Finished>) {
                    finish(std::move(*result));
                    done->finish();
                } else {
                    finish(std::move(*result))
                        .then([done] { done->finish(); })
                        .onCanceled([done] { done->finish(); });
                }
            },
            Qt::QueuedConnection);
    });
}

}  // namespace keyringcall

// `call` runs on the keyring's thread in its turn; `finish` then gets its result on the UI
// thread, in a later turn of the event loop, only while `owner` exists (the hand-back goes
// to the application object, as in Background.hpp). The future ends when `finish` has (or
// the future it returns has), or at once when the call is dropped unrun: a write that a
// later one replaced, a closed keyring, an owner gone.
template <class Call, class Finish>
QFuture<void> onKeyring(KeyringQueue& keyring, std::string_view account, bool replaceable, QObject* owner,
                        Call call, Finish finish) {
    using Result = std::invoke_result_t<Call&, SecretStore&>;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    KeyringQueue::Call job = [guard = QPointer<QObject>(owner), call = std::move(call), finish = std::move(finish),
                              done, deliver = keyring.deliverer()](SecretStore& store) mutable {
        keyringcall::handBack<Result>(deliver, guard, std::move(finish), done,
                                      std::make_shared<Result>(call(store)));
    };
    if (replaceable) {
        keyring.enqueueWrite(account, std::move(job));
    } else {
        keyring.enqueue(account, std::move(job));
    }
    return future;
}

// A read of the item in turn, as onKeyring with a lookup, but shared with the reads that wait
// with it (KeyringQueue::enqueueRead): a locked keyring asks once for all of them.
template <class Finish>
QFuture<void> readOnKeyring(KeyringQueue& keyring, std::string_view account, QObject* owner, Finish finish) {
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    // Answered with the queue's lock held: the hand-back is posted at once, outside it.
    keyring.enqueueRead(keyringService, account,
                        [guard = QPointer<QObject>(owner), finish = std::move(finish),
                         done](const SecretLookup& found) mutable {
                            QCoreApplication* application = QCoreApplication::instance();
                            if (!application) return;
                            QMetaObject::invokeMethod(
                                application,
                                [guard, finish = std::move(finish), done, found] {
                                    if (!guard.isNull()) finish(found);
                                    done->finish();
                                },
                                Qt::QueuedConnection);
                        });
    return future;
}

}  // namespace velto::app
