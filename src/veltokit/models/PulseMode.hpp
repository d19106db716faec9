#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

enum class PulseMode { strategy, shipping, marketing, creative, support, documentation, shielding, testing };

namespace pulse_mode {

// The eight cases in their fixed order.
inline constexpr std::array<PulseMode, 8> allCases = {
    PulseMode::strategy, PulseMode::shipping, PulseMode::marketing, PulseMode::creative,
    PulseMode::support, PulseMode::documentation, PulseMode::shielding, PulseMode::testing};

// The display name, which is also the raw value: "Strategy", "Shipping", ...
std::string_view displayName(PulseMode mode);

// Exact, case-sensitive match of a display name.
std::optional<PulseMode> fromRawValue(std::string_view raw);

// Forgiving match: trims white space and line breaks, then compares the whole text
// with each display name ignoring case under canonical equivalence.
std::optional<PulseMode> parse(std::string_view text);

// "Strategy|Shipping|Marketing|Creative|Support|Documentation|Shielding|Testing"
const std::string& expectedDescription();

}  // namespace pulse_mode
}  // namespace velto
