/*
 * Keeps the helper-thread hooks in process-wide atomics that setHelperThreadHooks swaps and
 * helperThreadHooks reads, and counts the cores this process may use.
 */
#include "veltokit/foundation/ParallelFor.hpp"

#include <sched.h>

#include <atomic>

namespace velto {

namespace {

std::atomic<std::uintptr_t (*)()> captureHook{nullptr};
std::atomic<void (*)(std::uintptr_t)> adoptHook{nullptr};

}  // namespace

HelperThreadHooks setHelperThreadHooks(HelperThreadHooks hooks) {
    return {captureHook.exchange(hooks.capture), adoptHook.exchange(hooks.adopt)};
}

HelperThreadHooks helperThreadHooks() { return {captureHook.load(), adoptHook.load()}; }

std::size_t availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts only the cores this process may be scheduled on. If the call fails
    // or the count is zero, the hardware total is used instead.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    // hardware_concurrency returns 0 when unknown, so max keeps the result at least 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace velto
