// A Promptfile and the values a user gives for its inputs, through validation and
// rendering. The input is a Promptfile, then a line "%%inputs", then one "name=value"
// per line. Validation either passes or throws a RenderError; rendering fails only beyond
// its bound, far above what texts of this size can make. A default never fails its input's
// checks: the parser refuses such a file.

#include "FuzzSupport.hpp"

#include "veltokit/parsing/PromptfileParser.hpp"
#include "veltokit/rendering/TemplateRenderer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velto;
    const auto [promptfile, rest] = fuzz::splitAtMarkerLine(fuzz::asText(data, size), "%%inputs");

    InputValues values;
    fuzz::forEachKeyValueLine(rest, [&](std::string_view key, const std::string& value) {
        values[std::string(key)] = value;
    });

    const TemplateRenderer renderer;
    // The raw text as a template: nothing to substitute leaves it as it is.
    fuzz::check(renderer.render(promptfile, InputValues{}) == promptfile,
                "a template rendered without values is unchanged");
    renderer.render(promptfile, values);

    PromptDocument document;
    try {
        document = PromptfileParser().parse(promptfile, "fuzz.velto.md");
    } catch (const PromptfileError&) {
        return 0;
    }
    try {
        renderer.render(document, values);
    } catch (const RenderError&) {
    }
    // The declared names alone too: a stray name is refused before any value is checked.
    InputValues declared;
    for (const auto& [name, value] : values) {
        if (document.inputs.contains(name)) declared.emplace(name, value);
    }
    try {
        renderer.render(document, declared);
    } catch (const RenderError&) {
    }
    // Defaults were checked against their inputs when the file was read, with the same
    // search: given no values, only a required input without a default can fail.
    try {
        renderer.render(document, InputValues{});
    } catch (const RenderError& error) {
        fuzz::check(error.kind() == RenderErrorKind::missingRequiredInput, "a default the parser took renders");
    }
    return 0;
}
