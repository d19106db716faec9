#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velto::app {

// The provider keys as the application state holds them, for the workers that build a
// provider: a run started before the keyring has answered waits for them, holding no thread
// (whenKnown), instead of running without its key.
class ProviderKeys {
public:
    struct Keys {
        std::string openAI;
        std::string anthropic;
        // The key's keyring item stayed locked when it was read: its unlock was refused.
        bool openAILocked = false;
        bool anthropicLocked = false;
    };

    // The keys once known; blocks until then. Nothing once closed before they were known.
    std::optional<Keys> wait() const;
    // Whether the keys are known yet.
    bool known() const;
    // Calls `then` once the keys are known or the waiters released: at once, on this thread,
    // when they are; else on the thread that sets them or closes.
    void whenKnown(std::function<void()> then);
    void set(Keys keys);
    // The keys are unknown again until the next set(): they are being read again.
    void forget();
    // Releases the waiters: the state that sets the keys is going away.
    void close();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::optional<Keys> keys_;
    bool closed_ = false;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace velto::app
