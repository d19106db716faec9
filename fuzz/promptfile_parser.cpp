// Promptfile text, as found in a shared folder, through the parser and its YAML layer.
// A text is either refused with a PromptfileError or gives a document that prints as
// JSON which the document reader accepts. (It need not read back as an equal document:
// a default of 2.0 prints as 2 and reads back as an integer; but from then on printing and
// reading back gives the same document.) Written with CR LF line ends, the text reads the
// same: the same document, or the same error naming the same lines.

#include "FuzzSupport.hpp"

#include <optional>
#include <string>

#include "veltokit/foundation/Json.hpp"
#include "veltokit/models/PromptDocumentCodec.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace {

// The file with every line feed written as CR LF, when it has no CR of its own (which would
// make CR CR LF, two line breaks).
std::optional<std::string> withCrLf(std::string_view content) {
    if (content.find('\r') != std::string_view::npos) return std::nullopt;
    std::string converted;
    converted.reserve(content.size() + content.size() / 8);
    for (const char c : content) {
        if (c == '\n') converted.push_back('\r');
        converted.push_back(c);
    }
    return converted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velto;
    const std::string_view content = fuzz::asText(data, size);
    PromptDocument document;
    std::optional<PromptfileError> refused;
    try {
        document = PromptfileParser().parse(content, "fuzz.velto.md");
    } catch (const PromptfileError& error) {
        refused = error;
    }
    // A file saved with CR LF is the same file: the same document, or the same error with the
    // same lines.
    if (const std::optional<std::string> crlf = withCrLf(content)) {
        try {
            const PromptDocument again = PromptfileParser().parse(*crlf, "fuzz.velto.md");
            fuzz::check(!refused && again == document, "a file with CR LF parses as with LF");
        } catch (const PromptfileError& error) {
            fuzz::check(refused && error.message() == refused->message(), "a file with CR LF is refused as with LF");
        }
    }
    if (refused) return 0;
    // Bytes that are not UTF-8 were repaired, so every document has to print.
    std::string printed;
    try {
        printed = json::write(json::toJson(document), json::Style::pretty);
    } catch (const json::EncodeError&) {
        // A default of .inf or .nan parses but has no JSON form.
        return 0;
    }
    try {
        // Once read back, the JSON form is stable: printing and reading again changes nothing.
        const PromptDocument reread = json::fromJson<PromptDocument>(json::parse(printed));
        const PromptDocument again = json::fromJson<PromptDocument>(json::parse(json::write(json::toJson(reread))));
        fuzz::check(again == reread, "a document read from its JSON form prints and reads back unchanged");
    } catch (const VeltoError& error) {
        fuzz::fail(error.message());
    }
    return 0;
}
