/*
 * Measures how far the kernel's high-water mark of resident memory rises: the constructor resets
 * the mark and records it, growth() reads it again and subtracts, and residentPeakGrowth wraps one
 * piece of work between the two.
 */
#include "support/PeakMemory.hpp"

#include <fstream>
#include <stdexcept>
#include <string>

namespace velto::testing {
namespace {

// A "Vm...:  <n> kB" line of /proc/self/status, in bytes.
std::size_t statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // stoul skips the spaces and stops at " kB", so "VmHWM:    2048 kB" gives 2048 × 1024 =
        // 2097152.
        if (line.rfind(field + ":", 0) == 0) return std::stoul(line.substr(field.size() + 1)) * 1024;
    }
    throw std::runtime_error("/proc/self/status has no " + field);
}

}  // namespace

PeakMemory::PeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";  // resets the peak to what is resident now
    clear.flush();
    if (!clear) throw std::runtime_error("cannot reset the peak resident memory through /proc/self/clear_refs");
    start_ = statusBytes("VmHWM");
}

std::size_t PeakMemory::growth() const {
    const std::size_t peak = statusBytes("VmHWM");
    return peak > start_ ? peak - start_ : 0;
}

std::size_t residentPeakGrowth(const std::function<void()>& work) {
    const PeakMemory peak;
    work();
    return peak.growth();
}

}  // namespace velto::testing
