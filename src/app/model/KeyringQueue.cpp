/*
 * Runs all keyring calls on one detached worker thread that shares a State with the queue object:
 * push and pushRead append jobs under the mutex and wake the worker, which takes them front first.
 * Reads of one item are merged into one job whose answer goes to every waiting reader. The
 * blocking SecretStore methods queue a job and wait on the same condition variable until it is
 * done or close() marks the state closed. The worker holds State by shared pointer, so State
 * outlives the queue object while a call still runs.
 */
#include "app/model/KeyringQueue.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace velto::app {

// Every field after keyring is guarded by mutex; changed signals both new jobs and finished
// answers.
struct KeyringQueue::State {
    // A call, or a read of (readService, account) with everyone waiting for its answer.
    struct Job {
        std::string account;
        // Set only by enqueueWrite; marks a job push may overwrite in place.
        bool replaceable = false;
        Call call;
        // Set means the job is a read of that service, unset means call runs instead; run tells
        // them apart by this.
        std::optional<std::string> readService{};
        std::vector<ReadAnswer> readers{};
    };

    explicit State(std::shared_ptr<SecretStore> store) : keyring(std::move(store)) {}

    // Const, so the worker uses it without the mutex.
    const std::shared_ptr<SecretStore> keyring;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> pending;
    // Once true it stays true: new jobs are dropped and waiters stop waiting.
    bool closed = false;
    // Lets a call running on the worker call the queue directly; queueing behind itself would wait
    // forever.
    std::thread::id worker;

    void push(std::string_view account, bool replaceable, Call call) {
        {
            const std::lock_guard lock(mutex);
            if (closed) return;
            if (replaceable) {
                // The item's last queued call, if it is a write that has not started.
                const auto last = std::find_if(pending.rbegin(), pending.rend(),
                                               [&](const Job& job) { return job.account == account; });
                if (last != pending.rend() && last->replaceable) {
                    last->call = std::move(call);
                    return;
                }
            }
            pending.push_back(Job{std::string(account), replaceable, std::move(call)});
        }
        // Notified after unlocking, so the woken worker does not block on the mutex at once.
        changed.notify_all();
    }

    void pushRead(std::string_view service, std::string_view account, ReadAnswer answer) {
        {
            const std::lock_guard lock(mutex);
            if (closed) return;
            // A read of the item that waits with nothing of the item queued after it answers
            // this one too: nothing can change the item in between.
            const auto last = std::find_if(pending.rbegin(), pending.rend(),
                                           [&](const Job& job) { return job.account == account; });
            // Joins only when the item's last job reads the same service; e.g. two reads of (S, A)
            // with nothing after make one job with two readers.
            if (last != pending.rend() && last->readService == service) {
                last->readers.push_back(std::move(answer));
                return;
            }
            Job job{std::string(account), false, {}, std::string(service), {}};
            job.readers.push_back(std::move(answer));
            pending.push_back(std::move(job));
        }
        changed.notify_all();
    }

    // What a read found, to its readers; with the keyring locked, also to every read waiting
    // then, but those behind a call of their own item, which may unlock it or change it.
    void answer(Job& read, const SecretLookup& found) {
        // Walks front to back, collecting accounts that have a queued call. E.g. this read found
        // locked with pending [read A, write B, read B]: read A's readers join this answer and its
        // job is erased, read B stays behind write B.
        if (found.outcome == SecretLookup::Outcome::locked) {
            std::set<std::string, std::less<>> called;
            for (auto job = pending.begin(); job != pending.end();) {
                if (!job->readService) {
                    called.insert(job->account);
                    ++job;
                } else if (called.contains(job->account)) {
                    ++job;
                } else {
                    for (ReadAnswer& reader : job->readers) read.readers.push_back(std::move(reader));
                    // erase returns the next iterator, keeping the walk valid.
                    job = pending.erase(job);
                }
            }
        }
        // Run with the mutex held, so a reader must not lock it.
        for (const ReadAnswer& reader : read.readers) reader(found);
    }

    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                // Closed wins over pending work, though close() empties pending too.
                changed.wait(lock, [this] { return closed || !pending.empty(); });
                if (closed) return;
                // Taken out under the lock so the call runs unlocked, leaving pushes free during a
                // long unlock prompt.
                job = std::move(pending.front());
                pending.pop_front();
            }
            if (!job.readService) {
                try {
                    job.call(*keyring);
                } catch (...) {
                    // A call reports its own failures; nothing may end the keyring's thread.
                }
                continue;
            }
            // Stays unreadable when lookup throws.
            SecretLookup found{SecretLookup::Outcome::unreadable, {}};
            try {
                found = keyring->lookup(*job.readService, job.account);
            } catch (...) {
                // Unreadable, as a read that fails.
            }
            // Answered with the lock held, so that none is answered once close() has returned.
            const std::lock_guard lock(mutex);
            // answer may erase other pending jobs, so it needs the mutex anyway.
            if (!closed) answer(job, found);
        }
    }
};

KeyringQueue::KeyringQueue(std::shared_ptr<SecretStore> keyring)
    : state_(std::make_shared<State>(std::move(keyring))) {
    // The thread owns a copy of the shared pointer, keeping State alive after the queue object
    // goes.
    std::thread thread([state = state_] { state->run(); });
    {
        const std::lock_guard lock(state_->mutex);
        state_->worker = thread.get_id();
    }
    // Never joined: see close().
    thread.detach();
}

KeyringQueue::~KeyringQueue() { close(); }

// Null in, null out; an existing queue is returned as is, so one keyring never gets two threads.
std::shared_ptr<KeyringQueue> KeyringQueue::over(std::shared_ptr<SecretStore> keyring) {
    if (!keyring) return nullptr;
    if (auto queue = std::dynamic_pointer_cast<KeyringQueue>(keyring)) return queue;
    return std::make_shared<KeyringQueue>(std::move(keyring));
}

void KeyringQueue::enqueue(std::string_view account, Call call) { state_->push(account, false, std::move(call)); }

void KeyringQueue::enqueueWrite(std::string_view account, Call call) {
    state_->push(account, true, std::move(call));
}

// worker is written under the lock in the constructor, so it is read under it too.
bool KeyringQueue::onQueueThread() const {
    const std::lock_guard lock(state_->mutex);
    return state_->worker == std::this_thread::get_id();
}

void KeyringQueue::enqueueRead(std::string_view service, std::string_view account, ReadAnswer answer) {
    state_->pushRead(service, account, std::move(answer));
}

template <class Result>
Result KeyringQueue::inTurn(std::string_view account, std::function<Result(SecretStore&)> call) {
    // A call made by a call in turn (the GitHub client's token write) is already its turn.
    if (onQueueThread()) return call(*state_->keyring);
    struct Answer {
        bool done = false;
        std::optional<Result> value;
        std::exception_ptr error;
    };
    auto answer = std::make_shared<Answer>();
    // The weak pointer lets a call that ends after State is gone drop its result; answer is shared
    // by the waiting caller and the closure.
    state_->push(account, false, [state = std::weak_ptr<State>(state_), answer, call = std::move(call)](SecretStore& keyring) {
        std::optional<Result> value;
        std::exception_ptr error;
        try {
            value = call(keyring);
        } catch (...) {
            error = std::current_exception();
        }
        const auto shared = state.lock();
        if (!shared) return;
        {
            const std::lock_guard lock(shared->mutex);
            answer->value = std::move(value);
            answer->error = error;
            answer->done = true;
        }
        shared->changed.notify_all();
    });
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return answer->done || state_->closed; });
    // Closed before the call finished: the write fails with status -1.
    if (!answer->done) throw KeychainError::unhandledStatus(-1, "the keyring was closed");
    if (answer->error) std::rethrow_exception(answer->error);
    // value is set whenever done holds without an error.
    return std::move(*answer->value);
}

std::optional<std::string> KeyringQueue::read(std::string_view service, std::string_view account) {
    // Every outcome but found becomes nothing.
    SecretLookup found = lookup(service, account);
    if (found.outcome != SecretLookup::Outcome::found) return std::nullopt;
    return std::move(found.text);
}

SecretLookup KeyringQueue::lookup(std::string_view service, std::string_view account) {
    const SecretLookup unreadable{SecretLookup::Outcome::unreadable, {}};
    // On the worker the lookup runs directly; a throw counts as unreadable, as in run.
    if (onQueueThread()) {
        try {
            return state_->keyring->lookup(service, account);
        } catch (...) {
            return unreadable;
        }
    }
    struct Answer {
        bool done = false;
        SecretLookup found;
    };
    auto answer = std::make_shared<Answer>();
    // Answered on the queue's thread with the state's lock held.
    state_->pushRead(service, account, [answer, state = state_.get()](const SecretLookup& found) {
        answer->found = found;
        answer->done = true;
        state->changed.notify_all();
    });
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return answer->done || state_->closed; });
    if (!answer->done) return unreadable;
    return std::move(answer->found);
}

void KeyringQueue::save(std::string_view text, std::string_view service, std::string_view account) {
    // Copies the views, since the call may still run after its caller stopped waiting at close().
    inTurn<bool>(account, [text = std::string(text), service = std::string(service),
                           account = std::string(account)](SecretStore& keyring) {
        keyring.save(text, service, account);
        // The bool only gives inTurn a value; the write's failures come back as exceptions.
        return true;
    });
}

void KeyringQueue::remove(std::string_view service, std::string_view account) {
    inTurn<bool>(account, [service = std::string(service), account = std::string(account)](SecretStore& keyring) {
        keyring.remove(service, account);
        return true;
    });
}

KeyringQueue::Deliver KeyringQueue::deliverer() const {
    // post runs under the mutex close() takes, so close() cannot return while a post runs, and no
    // post starts after it.
    return [state = state_](const std::function<void()>& post) {
        const std::lock_guard lock(state->mutex);
        if (state->closed) return false;
        post();
        return true;
    };
}

void KeyringQueue::close() {
    // Jobs are moved out under the lock and destroyed after it, so their closures never die with
    // the mutex held.
    std::deque<State::Job> dropped;
    {
        const std::lock_guard lock(state_->mutex);
        state_->closed = true;
        dropped.swap(state_->pending);
    }
    // Wakes the worker to end and every waiter in inTurn and lookup to give up.
    state_->changed.notify_all();
}

}  // namespace velto::app
