// Promptfile text, as found in a shared folder, through the parser and its YAML layer.
// A text is either refused with a PromptfileError or gives a document that prints as
// JSON which the document reader accepts. (It need not read back as an equal document:
// a default of 2.0 prints as 2 and reads back as an integer, a null default as none;
// but from then on printing and reading back gives the same document.)

#include "FuzzSupport.hpp"

#include "veltokit/foundation/Json.hpp"
#include "veltokit/models/PromptDocumentCodec.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velto;
    const std::string_view content = fuzz::asText(data, size);
    PromptDocument document;
    try {
        document = PromptfileParser().parse(content, "fuzz.velto.md");
    } catch (const PromptfileError&) {
        return 0;
    }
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
