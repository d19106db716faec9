#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "cli/ProcessEntry.hpp"

namespace {

// The tool runs one command and exits, so its heap may stay large. Page faults are what
// the big commands (an index of thousands of prompts) mostly pay for, so: large buffers
// come from the heap and are reused rather than mapped and faulted in afresh, the heap
// grows in big steps and never shrinks, and its new part asks for huge pages (granted
// only where the system offers them, as a hint).
void tuneAllocator() {
    constexpr std::size_t mib = std::size_t{1} << 20;
    constexpr std::uintptr_t hugePage = 2 * mib;
    if (mallopt(M_MMAP_THRESHOLD, 256 * mib) == 0 || mallopt(M_TRIM_THRESHOLD, 512 * mib) == 0 ||
        mallopt(M_TOP_PAD, 64 * mib) == 0) {
        return;  // another allocator: leave it be
    }
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // Grows the heap by the pad now (volatile: the compiler may not drop the pair).
    void* volatile block = std::malloc(mib);
    std::free(block);
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::uintptr_t begin = (before + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t end = after & ~(hugePage - 1);
    if (before != static_cast<std::uintptr_t>(-1) && end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

}  // namespace

int main(int argc, char** argv) {
    tuneAllocator();
    return velto::cli::runTool(argc, argv);
}
