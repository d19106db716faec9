#pragma once

#include <future>

namespace velto::app::testing {

// Holds provider calls back until the test lets them answer: a fake provider's handler
// waits on opened(). Opening twice is harmless; a gate still closed when it goes away opens,
// so that a failed test never leaves a worker waiting.
class Gate {
public:
    Gate() = default;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    ~Gate() { open(); }

    void open() {
        if (isOpen_) return;
        isOpen_ = true;
        release_.set_value();
    }
    std::shared_future<void> opened() const { return opened_; }

private:
    std::promise<void> release_;
    std::shared_future<void> opened_ = release_.get_future().share();
    bool isOpen_ = false;
};

}  // namespace velto::app::testing
