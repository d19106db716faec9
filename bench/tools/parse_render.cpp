// velto-bench-parse-render <workspace> [seconds]: the in-process throughput of parsing and
// rendering. Reads every Promptfile of the workspace into memory, then parses and renders
// them in turn (each with the values of the generator's set that it declares: a renderer
// refuses others) for at least `seconds` (default 3) after one warm-up pass, and prints
// prompts per second and the rendered bytes of one pass.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "WorkspaceGenerator.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/indexing/DirectoryWalker.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"
#include "veltokit/rendering/TemplateRenderer.hpp"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: velto-bench-parse-render <workspace> [seconds]\n");
        return 64;
    }
    try {
        const double seconds = argc == 3 ? std::atof(argv[2]) : 3.0;
        std::vector<std::pair<std::string, std::string>> files;  // path, content
        for (const auto& path : velto::DirectoryWalker(argv[1]).promptFiles()) {
            files.emplace_back(path.string(), velto::files::readTextFile(path));
        }
        if (files.empty()) throw std::runtime_error("No Promptfiles below " + std::string(argv[1]));

        const velto::PromptfileParser parser;
        const velto::TemplateRenderer renderer;
        // Chosen once, before the passes that are timed.
        std::vector<velto::InputValues> values;
        for (const auto& [path, content] : files) {
            const velto::PromptDocument document = parser.parse(content, path);
            velto::InputValues declared;
            for (const auto& [name, value] : velto::bench::WorkspaceGenerator::inputValues()) {
                if (document.inputs.contains(name)) declared.emplace(name, value);
            }
            values.push_back(std::move(declared));
        }

        auto pass = [&] {
            std::size_t bytes = 0;
            for (std::size_t i = 0; i < files.size(); ++i) {
                const velto::PromptDocument document = parser.parse(files[i].second, files[i].first);
                bytes += renderer.render(document, values[i]).size();
            }
            return bytes;
        };

        const std::size_t bytesPerPass = pass();  // warm-up
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        std::size_t prompts = 0;
        double elapsed = 0;
        do {
            if (pass() != bytesPerPass) throw std::runtime_error("Rendering is not deterministic");
            prompts += files.size();
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < seconds);
        std::printf("%.1f prompts/s (%zu prompts, %zu rendered bytes per pass)\n", prompts / elapsed, files.size(),
                    bytesPerPass);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velto-bench-parse-render: %s\n", error.what());
        return 1;
    }
}
