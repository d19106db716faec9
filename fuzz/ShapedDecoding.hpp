#pragma once

// Outside data is parsed with the shape of what its decoder reads, so that nothing else is
// built. Decoding what such a parse builds must give what decoding the whole value gives:
// the same record, or a DecodeError with the same message.

#include <string>
#include <string_view>
#include <variant>

#include "FuzzSupport.hpp"

#include "veltokit/foundation/Json.hpp"

namespace velto::fuzz {

template <class Decode>
void checkShapedDecoding(std::string_view text, const json::Shape& shape, const Decode& decode) {
    using Record = decltype(decode(json::Json()));
    const auto outcome = [&](const auto& parse) -> std::variant<Record, std::string> {
        try {
            return decode(parse());
        } catch (const json::DecodeError& error) {
            return error.message();
        }
    };
    // Built whole, a text may nest deeper than a value may be built, or take more than its
    // budget, where the shaped parse reads the same parts through: those are no comparison.
    const auto whole = outcome([&] { return json::parse(text, json::Shape::any(), [](std::size_t) {}); });
    if (const auto* message = std::get_if<std::string>(&whole); message && message->find("levels deep") != std::string::npos) {
        return;
    }
    const auto shaped = outcome([&] { return json::parse(text, shape, [](std::size_t) {}); });
    check(whole == shaped, "a shaped parse decodes as the whole value does");
}

}  // namespace velto::fuzz
