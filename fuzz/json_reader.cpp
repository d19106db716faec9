// Any bytes through the JSON reader that every decoder of outside data starts with.
// A text is refused with a DecodeError exactly when isValid says so (or when it holds a value
// nested deeper than what is built, or would take more memory than its budget), isValid
// agrees with the JSON library's own parser, which Velto's reader took over from, and a value
// that was read writes back as JSON that reads as the same value.

#include "FuzzSupport.hpp"

#include "veltokit/foundation/Json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velto;
    const std::string_view text = fuzz::asText(data, size);
    json::Json value;
    bool parsed = true;
    bool refusedWhatIsValid = false;
    try {
        value = json::parse(text);
    } catch (const json::DecodeError& error) {
        parsed = false;
        const std::string message = error.what();
        refusedWhatIsValid = message.find("levels deep") != std::string::npos ||
                             message.find("of memory") != std::string::npos;
    }
    const bool valid = json::isValid(text);
    fuzz::check(parsed == valid || (refusedWhatIsValid && valid), "parse and isValid agree");
    fuzz::check(valid == json::Json::accept(text.begin(), text.end()), "isValid agrees with the library's parser");
    if (!parsed) return 0;

    for (const json::Style style : {json::Style::compact, json::Style::pretty}) {
        std::string written;
        try {
            written = json::write(value, style);
        } catch (const json::EncodeError&) {
            return 0;
        }
        fuzz::check(json::parse(written) == value, "a value reads back from what was written");
    }
    return 0;
}
