// velto-bench-stand-in reindex <workspace> | list-json <workspace>: what `velto reindex`
// and `velto list --json` do, through the same library calls, for measuring the library
// while the commands themselves are not available. bench/compare uses the commands when
// they work and says so when it falls back to this.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "veltokit/Workspace.hpp"
#include "veltokit/indexing/Indexer.hpp"

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "reindex") != 0 && std::strcmp(argv[1], "list-json") != 0)) {
        std::fprintf(stderr, "usage: velto-bench-stand-in reindex|list-json <workspace>\n");
        return 64;
    }
    try {
        const velto::Indexer indexer(velto::Workspace::resolve(std::string(argv[2])));
        if (std::strcmp(argv[1], "reindex") == 0) {
            indexer.writeIndex(indexer.buildIndex());
            std::fputs("\u2713 Index updated\n", stderr);
        } else {
            const std::string text = indexer.ensureIndex().encode(velto::json::Style::compact) + "\n";
            std::fwrite(text.data(), 1, text.size(), stdout);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Error: %s\n", error.what());
        return 1;
    }
}
