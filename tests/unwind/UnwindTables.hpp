#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace velto::unwind {

// The code a frame description (FDE) of .eh_frame covers: [start, start + size).
struct CodeRange {
    std::uint64_t start = 0;
    std::uint64_t size = 0;

    std::uint64_t end() const noexcept { return start + size; }
    bool operator==(const CodeRange&) const = default;
};

// The code ranges of every FDE in the .eh_frame section of a linked 64-bit little-endian ELF
// file, in the order the section holds them; none when it has no such section. Throws
// std::runtime_error naming the file when it cannot be read or its section is malformed:
// a table that cannot be read is never taken as one without faults.
std::vector<CodeRange> readFrameRanges(const std::filesystem::path& file);

// An empty FDE that starts where another FDE covers code.
struct EmptyFrameInCode {
    std::uint64_t address = 0;
    CodeRange code;  // the other FDE's range

    bool operator==(const EmptyFrameInCode&) const = default;
};

// The empty FDEs whose start lies in the code of another FDE, ordered by address. The
// unwinder looks an address up in .eh_frame_hdr's table as the last FDE starting at or before
// it; when that is an empty one, it finds no frame and aborts. GCC emits an empty FDE for an
// empty cold part of a function, and lld 14 keeps it in the table at the start of the next
// function's cold part; GNU ld drops it.
std::vector<EmptyFrameInCode> emptyFramesInCode(const std::vector<CodeRange>& ranges);

}  // namespace velto::unwind
