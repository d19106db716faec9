// velto-bench-generate <folder> <count> [--seed N]: writes a workspace of <count> valid
// Promptfiles (see WorkspaceGenerator). velto-bench-generate --values prints, as JSON, the
// input values that render every generated Promptfile.

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "WorkspaceGenerator.hpp"

namespace {

// Prints both accepted command forms and returns 64, the status main returns for every malformed
// command line.
int usage() {
    std::cerr << "usage: velto-bench-generate <folder> <count> [--seed N]\n"
                 "       velto-bench-generate --values\n";
    return 64;
}

// Wraps text in double quotes for the JSON output, escaping only double quotes, backslashes and
// line feeds; every other byte is copied as is, so a"b becomes "a\"b".
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 2 && std::strcmp(argv[1], "--values") == 0) {
            std::string out = "{";
            for (const auto& [name, value] : velto::bench::WorkspaceGenerator::inputValues()) {
                // The output starts as "{" (size 1), so a comma goes in only once a pair has been
                // written.
                if (out.size() > 1) out += ",";
                out += quoted(name) + ":" + quoted(value);
            }
            std::cout << out << "}\n";
            return 0;
        }
        // The && short-circuits, so argv[3] is read only when argc is 5.
        if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--seed") == 0)) return usage();
        char* end = nullptr;
        const unsigned long long count = std::strtoull(argv[2], &end, 10);
        // strtoull leaves end at the first byte it did not use, so a count such as "10x" is
        // refused.
        if (*end != '\0') return usage();
        std::uint64_t seed = 1;
        if (argc == 5) {
            seed = std::strtoull(argv[4], &end, 10);
            if (*end != '\0') return usage();
        }
        velto::bench::WorkspaceGenerator(seed).writeWorkspace(argv[1], count);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "velto-bench-generate: " << error.what() << "\n";
        return 1;
    }
}
