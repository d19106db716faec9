// Any bytes through the JSON reader that every decoder of outside data starts with.
// A text is refused with a DecodeError exactly when isValid says so, and a value that
// was read writes back as JSON that reads as the same value.

#include "FuzzSupport.hpp"

#include "veltokit/foundation/Json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velto;
    const std::string_view text = fuzz::asText(data, size);
    json::Json value;
    bool parsed = true;
    try {
        value = json::parse(text);
    } catch (const json::DecodeError&) {
        parsed = false;
    }
    fuzz::check(parsed == json::isValid(text), "parse and isValid agree");
    if (!parsed) return 0;

    for (const json::Style style : {json::Style::compact, json::Style::pretty}) {
        std::string written;
        try {
            written = json::write(value, style);
        } catch (const json::EncodeError&) {
            // A number beyond the double range reads as infinity, which has no JSON form.
            return 0;
        }
        fuzz::check(json::parse(written) == value, "a value reads back from what was written");
    }
    return 0;
}
