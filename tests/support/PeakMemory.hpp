#pragma once

#include <cstddef>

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

}  // namespace velto::testing
