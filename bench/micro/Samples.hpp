#pragma once

// Inputs the micro-benchmarks share, made once per process by the workspace generator.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "veltokit/models/PromptDocument.hpp"
#include "veltokit/rendering/TemplateRenderer.hpp"

namespace velto::bench {

// 64 generated Promptfile texts.
const std::vector<std::string>& samplePromptfiles();
// The same, parsed.
const std::vector<PromptDocument>& sampleDocuments();
// Values for every name a sample declares (substitution alone takes them all).
const InputValues& sampleValues();
// Of those, the ones each sample declares, by the index of sampleDocuments(): a renderer
// refuses a value for a name its document neither declares nor uses.
const std::vector<InputValues>& sampleValuesByDocument();
// A generated workspace of `count` Promptfiles in a temporary folder, made on first use
// and removed when the process ends.
const std::filesystem::path& sampleWorkspace(std::size_t count);

}  // namespace velto::bench
