// The heap the application runs on: its settings reach the allocator, and freed memory
// goes back to the system when asked.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/model/state/FreedMemory.hpp"
#include "support/AppStateHarness.hpp"
#include "support/TempDir.hpp"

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

// The arenas the heap blocks of a list's documents lie in: the titles and tags (too long for a
// string's own buffer), the tags' arrays and the input maps' nodes.
std::set<unsigned> arenasOf(const std::vector<PromptDocument>& prompts) {
    std::set<unsigned> arenas;
    const auto add = [&](const void* block) {
        unsigned arena = 0;
        std::size_t size = sizeof arena;
        ASSERT_EQ(mallctl("arenas.lookup", &arena, &size, &block, sizeof block), 0);
        arenas.insert(arena);
    };
    for (const PromptDocument& prompt : prompts) {
        add(prompt.title.data());
        add(prompt.tags.data());
        for (const std::string& tag : prompt.tags) add(tag.data());
        for (const auto& input : prompt.inputs) add(&input);
    }
    return arenas;
}

std::size_t bytesIn(unsigned arena) {
    std::uint64_t epoch = 1;
    std::size_t size = sizeof epoch;
    EXPECT_EQ(mallctl("epoch", &epoch, &size, &epoch, size), 0);
    const std::string prefix = "stats.arenas." + std::to_string(arena);
    return option<std::size_t>((prefix + ".small.allocated").c_str()) +
           option<std::size_t>((prefix + ".large.allocated").c_str());
}

// A load builds its list while the shown one lives. Were they in the same arenas, the new
// list's blocks would fill the gaps of the old one's pages, and those pages would stay
// part-used once the old list went: every reload left the heap with more pages than it
// uses. Each list is built in an arena of its own, and the list it replaces leaves its
// arena (nearly) empty.
TEST(ApplicationHeap, EachLoadBuildsItsListInAnArenaApartFromTheShownList) {
    velto::testing::TempDir workspace;
    // Enough Promptfiles for a load to parse on several threads.
    for (int i = 0; i < 400; ++i) {
        workspace.write("p" + std::to_string(i) + ".velto.md",
                        testing::promptfileText(i + 1, "A title longer than a short string " + std::to_string(i),
                                                "tags: [a-tag-longer-than-a-short-string, another-tag-as-long-as-that]\n"
                                                "inputs:\n  topic:\n    type: string\n  tone:\n    type: string\n"));
    }
    testing::AppStateHarness harness;
    harness.storeWorkspace(workspace.path());
    auto state = harness.makeState();

    std::vector<unsigned> arenas;
    for (int load = 0; load < 3; ++load) {
        testing::await(state->loadPrompts());
        ASSERT_EQ(state->prompts().size(), 400u);
        const std::set<unsigned> blocks = arenasOf(state->prompts());
        ASSERT_EQ(blocks.size(), 1u) << "load " << load << " spread its list over arenas";
        arenas.push_back(*blocks.begin());
        if (load > 0) {
            EXPECT_NE(arenas[load], arenas[load - 1]);
            const std::size_t list = bytesIn(arenas[load]), replaced = bytesIn(arenas[load - 1]);
            // What stays is what outlives a load on its threads: their caches, made once.
            EXPECT_LT(replaced, list / 4) << "load " << load;
        }
    }
    // Two arenas take turns.
    EXPECT_EQ(arenas[2], arenas[0]);
}

}  // namespace
}  // namespace velto::app
#endif
