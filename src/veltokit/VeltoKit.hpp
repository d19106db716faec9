#pragma once

// The library's front door: one-call parsing and rendering of Promptfiles.
// Every operation only composes the parser and the renderer and passes their errors on.

#include <string>
#include <string_view>

#include "veltokit/models/PromptDocument.hpp"
#include "veltokit/rendering/TemplateRenderer.hpp"

namespace velto::VeltoKit {

inline constexpr std::string_view version = "0.4.1";

// Reads and parses the file; its `filePath` is `path` as passed. Throws PlatformError
// when the file cannot be read, PromptfileError when it is not a valid Promptfile.
PromptDocument parse(const std::string& path);

// Parses Promptfile text; throws PromptfileError.
PromptDocument parse(std::string_view content, std::string_view filePath);

// Fills defaults, validates the inputs and substitutes them into the body; throws RenderError.
std::string render(const PromptDocument& document, const InputValues& inputs);

// Read, parse, render: the file-reading error, then PromptfileError, then RenderError,
// whichever step fails first.
std::string parseAndRender(const std::string& path, const InputValues& inputs);

}  // namespace velto::VeltoKit
