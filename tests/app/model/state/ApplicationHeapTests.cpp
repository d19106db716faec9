// The heap the application runs on: its settings reach the allocator, and freed memory
// goes back to the system when asked.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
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

TEST(ApplicationHeap, FreedPagesGoBackWhenReleased) {
    {
        // Many small blocks, as a list of parsed documents is made of.
        std::vector<std::unique_ptr<std::string>> blocks;
        for (int i = 0; i < 100000; ++i) blocks.push_back(std::make_unique<std::string>(200, 'x'));
    }
    releaseFreedMemory();
    std::uint64_t epoch = 1;
    std::size_t size = sizeof epoch;
    ASSERT_EQ(mallctl("epoch", &epoch, &size, &epoch, size), 0);
    const std::string dirty = "stats.arenas." + std::to_string(MALLCTL_ARENAS_ALL) + ".pdirty";
    // The blocks alone left about 5,900 dirty pages; other threads of the test program may
    // free a few meanwhile.
    EXPECT_LT(option<std::size_t>(dirty.c_str()), 256u);
}

}  // namespace
}  // namespace velto::app
#endif
