#pragma once

// Fault tests bound time and memory far above a healthy figure and far below the fault's.
// A sanitized build runs the same code many times slower, pads every block and keeps freed
// ones for a while: there the bounds widen by these factors, still far below any fault.

#include <chrono>
#include <cstddef>
#include <ctime>

namespace velto::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif
#else
inline constexpr bool sanitized = false;
#endif

inline constexpr int slowerBy = sanitized ? 20 : 1;
inline constexpr std::size_t paddedBy = sanitized ? 3 : 1;

// The processor time this thread takes for `work`: a loaded machine does not count.
template <class Work>
std::chrono::milliseconds cpuTimeOf(Work&& work) {
    const auto now = [] {
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
    };
    const auto start = now();
    work();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now() - start);
}

}  // namespace velto::testing
