#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/SecretStore.hpp"

namespace velto::app {

// Every keyring call of the process goes through one queue: the calls run one at a time on a
// thread of their own, in the order they were asked for, so a later save never lands before
// an earlier one, and a call held up by the desktop's unlock prompt holds up nothing but the
// keyring calls after it. The SecretStore calls wait for their turn on the calling thread
// (workers only); the UI thread hands its calls over with enqueue() and hears back through
// its event loop, and work that must not hold a thread while it waits reads with
// enqueueRead().
//
// Reads ask the keyring as few times as they can, so that a locked keyring shows one unlock
// prompt at a time however many wait on it: reads of one item waiting together are one read,
// and a read that finds the keyring locked (its unlock refused) answers so every read then
// waiting, which would each bring the prompt up again.
class KeyringQueue final : public SecretStore {
public:
    using Call = std::function<void(SecretStore&)>;

    explicit KeyringQueue(std::shared_ptr<SecretStore> keyring);
    // Closes the queue.
    ~KeyringQueue() override;
    KeyringQueue(const KeyringQueue&) = delete;
    KeyringQueue& operator=(const KeyringQueue&) = delete;

    // `keyring` itself when it is a queue already, else a new queue over it: everything
    // handed the same store shares one order.
    static std::shared_ptr<KeyringQueue> over(std::shared_ptr<SecretStore> keyring);

    // Queues `call` behind everything asked for before it and returns at once. `account` is
    // the item the call touches.
    void enqueue(std::string_view account, Call call);
    // The same for a write that makes an item what the user typed last: while the item's
    // previous write still waits for its turn with nothing of that item queued after it, this
    // one takes its place, so a run of key presses during an unlock prompt ends in one write
    // of the last text, not in one prompt per key press.
    void enqueueWrite(std::string_view account, Call call);

    // A read of the item in turn that returns at once: `answer` gets what the keyring found,
    // on the queue's thread (it must be quick, and must not call the queue). Never once the
    // queue is closed.
    using ReadAnswer = std::function<void(const SecretLookup&)>;
    void enqueueRead(std::string_view service, std::string_view account, ReadAnswer answer);

    // In turn, waiting on the calling thread; on the queue's own thread at once. After
    // close(), a read gives nothing and a write throws KeychainError.
    std::optional<std::string> read(std::string_view service, std::string_view account) override;
    // After close(), unreadable.
    SecretLookup lookup(std::string_view service, std::string_view account) override;
    void save(std::string_view text, std::string_view service, std::string_view account) override;
    void remove(std::string_view service, std::string_view account) override;

    // Drops the calls that have not started and releases every caller still waiting. The
    // call that is running is left to end on its own and its thread is never waited for: an
    // unlock prompt nobody answers must not keep the process from ending.
    void close();

    // Runs `post` unless the queue is closed, and keeps close() from returning while a post
    // runs. A call hands its result to the event loop through it, so that none reaches an
    // application that is being taken down after close(). Returns whether `post` ran.
    using Deliver = std::function<bool(const std::function<void()>& post)>;
    Deliver deliverer() const;

private:
    struct State;
    template <class Result>
    Result inTurn(std::string_view account, std::function<Result(SecretStore&)> call);
    bool onQueueThread() const;
    std::shared_ptr<State> state_;
};

}  // namespace velto::app
