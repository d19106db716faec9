/*
 * Writes text to the standard streams with raw write calls: a failure on standard output throws
 * PlatformError, a failure on standard error is dropped.
 */
#include "cli/Output.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "veltokit/foundation/Error.hpp"

namespace velto::cli {

namespace {

// Writes everything or returns the errno of the failure (0 on success).
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            // An interrupted call wrote nothing, so the same bytes are tried again.
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // A short write leaves the rest of the bytes for the next pass of the loop.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

void writeOrThrow(std::string_view bytes) {
    if (int code = writeAll(STDOUT_FILENO, bytes); code != 0) {
        throw PlatformError::fromErrno("Cannot write to", "standard output", code);
    }
}

}  // namespace

void printLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    // The text and its newline go into one buffer, so a single write normally carries the whole
    // line.
    line.push_back('\n');
    writeOrThrow(line);
}

void printStatus(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    // The returned error code is ignored on purpose, as Output.hpp states.
    writeAll(STDERR_FILENO, text);
}

void printSuccess(std::string_view text) { printStatus(std::string(successMark).append(text)); }

void printFailure(std::string_view text) { printStatus(std::string(failureMark).append(text)); }

void writeStandardOutput(std::string_view text) { writeOrThrow(text); }

void writeStandardError(std::string_view text) { writeAll(STDERR_FILENO, text); }

}  // namespace velto::cli
