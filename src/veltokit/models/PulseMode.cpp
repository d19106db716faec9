/*
 * Gives each of the eight pulse modes its display name and reads a mode back, either exactly or
 * leniently. Both lookups walk allCases and compare with displayName, so the switch is the only
 * place names are spelt.
 */
#include "veltokit/models/PulseMode.hpp"

#include "veltokit/foundation/Text.hpp"

namespace velto::pulse_mode {

std::string_view displayName(PulseMode mode) {
    // Every enumerator returns here; the empty view below is reached only for a value outside
    // them.
    switch (mode) {
        case PulseMode::strategy: return "Strategy";
        case PulseMode::shipping: return "Shipping";
        case PulseMode::marketing: return "Marketing";
        case PulseMode::creative: return "Creative";
        case PulseMode::support: return "Support";
        case PulseMode::documentation: return "Documentation";
        case PulseMode::shielding: return "Shielding";
        case PulseMode::testing: return "Testing";
    }
    return {};
}

std::optional<PulseMode> fromRawValue(std::string_view raw) {
    for (PulseMode mode : allCases) {
        if (displayName(mode) == raw) return mode;
    }
    return std::nullopt;
}

// For example, "  shipping\n" is trimmed to "shipping", matches "Shipping" ignoring case, and
// gives PulseMode::shipping; text that is all white space gives nullopt.
std::optional<PulseMode> parse(std::string_view text) {
    const std::string trimmed = text::trim(text);
    if (trimmed.empty()) return std::nullopt;
    for (PulseMode mode : allCases) {
        if (text::caseInsensitiveEquals(trimmed, displayName(mode))) return mode;
    }
    return std::nullopt;
}

const std::string& expectedDescription() {
    // Built once, on the first call, and kept; a bar goes before every name but the first, so
    // there is none at either end.
    static const std::string description = [] {
        std::string joined;
        for (PulseMode mode : allCases) {
            if (!joined.empty()) joined += '|';
            joined += displayName(mode);
        }
        return joined;
    }();
    return description;
}

}  // namespace velto::pulse_mode
