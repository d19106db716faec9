#pragma once

// Secrets (provider keys, the GitHub token) live only in the desktop keyring (the Secret
// Service), never in the preferences file or any other file. `SecretStore` is the seam:
// libsecret in the application, an in-memory fake in tests.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "veltokit/foundation/Error.hpp"

namespace velto::app {

enum class KeychainErrorKind { unhandledStatus };

class KeychainError : public CaseError<KeychainErrorKind> {
public:
    using Kind = KeychainErrorKind;
    // "Keyring error: <code>", then " (<detail>)" when the keyring said why.
    static KeychainError unhandledStatus(int code, std::string_view detail = {});
    int status() const noexcept { return status_; }

private:
    KeychainError(int code, std::string message);
    int status_;
};

// What a read of an item found, told apart as the Settings window tells it to the user.
struct SecretLookup {
    enum class Outcome {
        found,
        absent,
        unreadable,  // there is an item, but its text could not be had: unlock refused, not UTF-8
        noKeyring,   // no Secret Service on the session bus, or no session bus at all
    };
    Outcome outcome = Outcome::absent;
    std::string text;  // found only

    friend bool operator==(const SecretLookup&, const SecretLookup&) = default;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The item's text, or nothing when it is absent, cannot be read or is not UTF-8.
    virtual std::optional<std::string> read(std::string_view service, std::string_view account) = 0;
    // The same read, saying why nothing came back. A store that cannot tell calls every
    // nothing absent.
    virtual SecretLookup lookup(std::string_view service, std::string_view account) {
        auto text = read(service, account);
        if (!text) return {};
        return {SecretLookup::Outcome::found, std::move(*text)};
    }
    // Creates the item or replaces its text. Throws KeychainError.
    virtual void save(std::string_view text, std::string_view service, std::string_view account) = 0;
    // Removes the item; an absent item counts as removed. Throws KeychainError.
    virtual void remove(std::string_view service, std::string_view account) = 0;
};

// Every keyring call of the process goes through one queue: the calls run one at a time on a
// thread of their own, in the order they were asked for, so a later save never lands before
// an earlier one, and a call held up by the desktop's unlock prompt holds up nothing but the
// keyring calls after it. The SecretStore calls wait for their turn on the calling thread
// (workers only); the UI thread hands its calls over with enqueue() and hears back through
// its event loop.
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
    std::shared_ptr<State> state_;
};

// The provider keys as the application state holds them, for the workers that build a
// provider: a run started before the keyring has answered waits here, off the UI thread,
// instead of running without its key.
class ProviderKeys {
public:
    struct Keys {
        std::string openAI;
        std::string anthropic;
    };

    // The keys once known; blocks until then. Nothing once closed before they were known.
    std::optional<Keys> wait() const;
    // Whether the keys are known yet.
    bool known() const;
    void set(Keys keys);
    // Releases the waiters: the state that sets the keys is going away.
    void close();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::optional<Keys> keys_;
    bool closed_ = false;
};

// Every secret of the application is an item of this service.
inline constexpr std::string_view keychainService = "Velto";
namespace keychainAccount {
inline constexpr std::string_view openAIKey = "openai_api_key";
inline constexpr std::string_view anthropicKey = "anthropic_api_key";
inline constexpr std::string_view gitHubToken = "github_pat";
}  // namespace keychainAccount

}  // namespace velto::app
