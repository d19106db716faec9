#pragma once

#include <string>
#include <utility>
#include <vector>

#include "veltokit/models/PromptDocument.hpp"

namespace velto::testing {

// A small valid document, as the parser would give for a file with just these parts.
inline PromptDocument sampleDocument(std::string body, InputMap inputs = {}, std::vector<TestCase> tests = {}) {
    PromptDocument doc;
    doc.id = "A1B2C3D4-0000-4000-8000-000000000001";
    doc.pulseMode = "Creative";
    doc.title = "Sample";
    doc.body = std::move(body);
    doc.inputs = std::move(inputs);
    doc.tests = std::move(tests);
    doc.filePath = "/tmp/sample.velto.md";
    return doc;
}

}  // namespace velto::testing
