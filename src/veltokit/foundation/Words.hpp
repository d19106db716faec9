#pragma once

// Byte tests on eight bytes at once, for scanners that skip long runs of plain text.

#include <cstdint>
#include <cstring>

namespace velto::words {

inline constexpr std::uint64_t ones = 0x0101010101010101ULL;
inline constexpr std::uint64_t highs = 0x8080808080808080ULL;

// The eight bytes at `data`, in memory order.
inline std::uint64_t load(const char* data) {
    std::uint64_t word;
    std::memcpy(&word, data, sizeof word);
    return word;
}

// Whether any byte has its high bit set (is not ASCII).
inline bool hasHighBit(std::uint64_t word) { return (word & highs) != 0; }

// Whether any byte is below `limit` (at most 0x80); bytes at or above 0x80 never count.
inline bool hasByteBelow(std::uint64_t word, unsigned char limit) {
    return ((word - ones * limit) & ~word & highs) != 0;
}

// Whether any byte equals `byte`.
inline bool hasByte(std::uint64_t word, unsigned char byte) {
    const std::uint64_t x = word ^ (ones * byte);
    return ((x - ones) & ~x & highs) != 0;
}

}  // namespace velto::words
