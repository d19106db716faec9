#pragma once

// Faults that show as memory many times an input's size (a tree or a list of pieces built
// from a reply of megabytes) are caught by the kernel's high-water mark of the process: it is
// reset, the work runs, and how far the mark rose is read.

#include <cstddef>
#include <functional>

namespace velto::testing {

// How far this process's resident memory rose at its peak since the object was made, as the
// kernel counts it (VmHWM, reset at the start). Coarse: for telling a structure that takes a
// small multiple of its input from one that takes dozens of times it.
class PeakMemory {
public:
    PeakMemory();  // throws std::runtime_error when the peak cannot be reset
    std::size_t growth() const;

private:
    std::size_t start_;
};

// How many bytes the process's resident memory rose above where it stood when `work` began,
// at its highest while `work` ran. Other threads and the allocator move it a little: bound it
// generously, well below what the fault takes. Throws when the mark cannot be reset or read.
std::size_t residentPeakGrowth(const std::function<void()>& work);

}  // namespace velto::testing
