#pragma once

// Small helpers shared by the fuzz targets. A target aborts (and so reports a finding)
// when the code under test breaks its contract: an exception it must never throw, or
// a result that contradicts itself.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace velto::fuzz {

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void fail(std::string_view what) {
    std::fprintf(stderr, "fuzz contract broken: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

inline void check(bool condition, std::string_view what) {
    if (!condition) fail(what);
}

// Splits `text` at the first line that is exactly `marker`: what comes before and what
// comes after it (the second part empty when there is no such line).
inline std::pair<std::string_view, std::string_view> splitAtMarkerLine(std::string_view text,
                                                                       std::string_view marker) {
    const std::string line = "\n" + std::string(marker) + "\n";
    const std::size_t at = text.find(line);
    if (at == std::string_view::npos) return {text, {}};
    return {text.substr(0, at + 1), text.substr(at + line.size())};
}

// Calls `take(key, value)` for each "key=value" line of `lines`; other lines are passed over.
template <class Take>
void forEachKeyValueLine(std::string_view lines, Take&& take) {
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        const std::string_view line = lines.substr(0, end);
        lines = end == std::string_view::npos ? std::string_view{} : lines.substr(end + 1);
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos) take(line.substr(0, equals), std::string(line.substr(equals + 1)));
    }
}

}  // namespace velto::fuzz
