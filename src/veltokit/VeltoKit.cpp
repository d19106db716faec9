/*
 * Thin free functions that build a fresh PromptfileParser or TemplateRenderer on each call and
 * forward to it. parseAndRender feeds the document parsed from the path straight into render, so
 * no state is kept between calls.
 */
#include "veltokit/VeltoKit.hpp"

#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto::VeltoKit {

static_assert(version == VELTO_VERSION, "the build's version and the library's must agree");

PromptDocument parse(const std::string& path) { return PromptfileParser().parseAt(path); }

PromptDocument parse(std::string_view content, std::string_view filePath) {
    return PromptfileParser().parse(content, filePath);
}

std::string render(const PromptDocument& document, const InputValues& inputs) {
    return TemplateRenderer().render(document, inputs);
}

std::string parseAndRender(const std::string& path, const InputValues& inputs) {
    return render(parse(path), inputs);
}

}  // namespace velto::VeltoKit
