// velto_check_unwind_tables FILE...: fails when a program holds an empty frame description
// where code is, which makes the unwinder abort on an exception thrown there (see
// UnwindTables.hpp). Status 0 when no file holds one, 1 when one does or a file cannot be read.

#include <cstdio>
#include <exception>
#include <string>

#include "UnwindTables.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 1;
    }
    int status = 0;
    std::size_t descriptions = 0;
    for (int i = 1; i < argc; ++i) {
        try {
            const auto ranges = velto::unwind::readFrameRanges(argv[i]);
            descriptions += ranges.size();
            for (const auto& found : velto::unwind::emptyFramesInCode(ranges)) {
                std::fprintf(stderr,
                             "%s: an empty FDE at 0x%llx lies in the code of the FDE of 0x%llx..0x%llx: an exception "
                             "thrown there aborts. Link with GNU ld, which leaves empty FDEs out.\n",
                             argv[i], static_cast<unsigned long long>(found.address),
                             static_cast<unsigned long long>(found.code.start),
                             static_cast<unsigned long long>(found.code.end()));
                status = 1;
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            status = 1;
        }
    }
    std::printf("%d programs, %zu frame descriptions: %s\n", argc - 1, descriptions,
                status == 0 ? "no empty one in code" : "FAILED");
    return status;
}
