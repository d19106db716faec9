#include "support/PeakMemory.hpp"

#include <fstream>
#include <stdexcept>
#include <string>

namespace velto::testing {

namespace {

// VmHWM of /proc/self/status, in bytes.
std::size_t highWaterMark() {
    std::ifstream status("/proc/self/status");
    std::string key;
    std::size_t kibibytes = 0;
    while (status >> key) {
        if (key == "VmHWM:" && status >> kibibytes) return kibibytes * 1024;
        status.ignore(4096, '\n');
    }
    throw std::runtime_error("no VmHWM in /proc/self/status");
}

}  // namespace

std::size_t residentPeakGrowth(const std::function<void()>& work) {
    {
        // "5" sets the high-water mark to the resident size now.
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        if (!clear) throw std::runtime_error("cannot reset the high-water mark through /proc/self/clear_refs");
    }
    const std::size_t before = highWaterMark();
    work();
    const std::size_t after = highWaterMark();
    return after > before ? after - before : 0;
}

}  // namespace velto::testing
