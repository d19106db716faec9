#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace velto::app {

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

}  // namespace velto::app
