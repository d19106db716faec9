// The heap the application runs on: its settings reach the allocator, and freed memory
// goes back to the system when asked.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/model/state/FreedMemory.hpp"

#if defined(VELTO_JEMALLOC)
#include <jemalloc/jemalloc.h>

namespace velto::app {
namespace {

template <class T>
T option(const char* name) {
    T value{};
    std::size_t size = sizeof value;
    EXPECT_EQ(mallctl(name, &value, &size, nullptr, 0), 0) << name;
    return value;
}

// The settings are a symbol the allocator looks up when it starts: a program that links
// the model (as velto-app does) must carry them.
TEST(ApplicationHeap, TheAllocatorRunsWithTheApplicationsSettings) {
    EXPECT_EQ(option<unsigned>("opt.narenas"), 2u);
    EXPECT_TRUE(option<bool>("opt.background_thread"));
    EXPECT_EQ(option<ssize_t>("opt.dirty_decay_ms"), 500);
    EXPECT_EQ(option<ssize_t>("opt.muzzy_decay_ms"), 0);
}

// While it lives, only a release hands freed pages back: the background thread's purges
// by age are off.
class AgedPurgesOff {
public:
    AgedPurgesOff() { setDirtyDecay(-1); }
    ~AgedPurgesOff() { setDirtyDecay(option<ssize_t>("opt.dirty_decay_ms")); }

private:
    // For the arenas made so far (an arena not made yet answers EFAULT) and those made later.
    static void setDirtyDecay(ssize_t milliseconds) {
        EXPECT_EQ(mallctl("arenas.dirty_decay_ms", nullptr, nullptr, &milliseconds, sizeof milliseconds), 0);
        const unsigned arenas = option<unsigned>("arenas.narenas");
        for (unsigned arena = 0; arena < arenas; ++arena) {
            const std::string name = "arena." + std::to_string(arena) + ".dirty_decay_ms";
            const int error = mallctl(name.c_str(), nullptr, nullptr, &milliseconds, sizeof milliseconds);
            EXPECT_TRUE(error == 0 || error == EFAULT) << name << ": " << error;
        }
    }
};

std::size_t dirtyPages() {
    std::uint64_t epoch = 1;
    std::size_t size = sizeof epoch;
    EXPECT_EQ(mallctl("epoch", &epoch, &size, &epoch, size), 0);
    static const std::string dirty = "stats.arenas." + std::to_string(MALLCTL_ARENAS_ALL) + ".pdirty";
    return option<std::size_t>(dirty.c_str());
}

TEST(ApplicationHeap, FreedPagesGoBackWhenReleased) {
    AgedPurgesOff agedPurgesOff;
    {
        // Many small blocks, as a list of parsed documents is made of.
        std::vector<std::unique_ptr<std::string>> blocks;
        for (int i = 0; i < 100000; ++i) blocks.push_back(std::make_unique<std::string>(200, 'x'));
    }
    // The blocks alone leave about 5,900 dirty pages.
    ASSERT_GT(dirtyPages(), 4000u);
    // A release that meets a purge the background thread began before it was stopped
    // leaves the pages alone: on a busy machine, ask again until that purge is over.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    releaseFreedMemory();
    while (dirtyPages() >= 256u && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        releaseFreedMemory();
    }
    // Other threads of the test program may free a few pages meanwhile.
    EXPECT_LT(dirtyPages(), 256u);
}

}  // namespace
}  // namespace velto::app
#endif
