#pragma once

// Faults that show as memory many times an input's size (a list of pieces built from a
// reply of megabytes) are caught by the kernel's high-water mark of the process: it is
// reset, the work runs, and how far the mark rose is read.

#include <cstddef>
#include <functional>

namespace velto::testing {

// How many bytes the process's resident memory rose above where it stood when `work` began,
// at its highest while `work` ran. Other threads and the allocator move it a little: bound it
// generously, well below what the fault takes. Throws when the mark cannot be reset or read.
std::size_t residentPeakGrowth(const std::function<void()>& work);

}  // namespace velto::testing
