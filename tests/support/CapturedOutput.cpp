/*
 * Runs a callable with descriptors 1 and 2 sent into two temporary files, then restores the
 * descriptors and reads the files back. Any exception from the callable is held until the restore
 * is done and then rethrown. Stdio buffers are flushed on both sides of the swap, so text is
 * written where it was meant to go.
 */
#include "support/CapturedOutput.hpp"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace velto::testing {

namespace {

std::string readAll(std::FILE* file) {
    std::string text;
    // The writes went through descriptors that share this file's offset, which now sits at the
    // end, so reading must start from the beginning.
    std::rewind(file);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, n);
    }
    return text;
}

}  // namespace

CapturedOutput captureOutput(const std::function<void()>& body) {
    // Flushes first so that output buffered before the call is not written into the capture.
    std::fflush(nullptr);
    std::FILE* outFile = std::tmpfile();
    std::FILE* errFile = std::tmpfile();
    if (outFile == nullptr || errFile == nullptr) {
        throw std::runtime_error("tmpfile failed");
    }
    int savedOut = ::dup(STDOUT_FILENO);
    int savedErr = ::dup(STDERR_FILENO);
    ::dup2(::fileno(outFile), STDOUT_FILENO);
    ::dup2(::fileno(errFile), STDERR_FILENO);

    std::exception_ptr failure;
    try {
        body();
    } catch (...) {
        failure = std::current_exception();
    }
    // Flushes again so that what the body left in stdio buffers reaches the temporary files before
    // the descriptors are switched back.
    std::fflush(nullptr);
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedOut);
    ::close(savedErr);

    CapturedOutput captured{readAll(outFile), readAll(errFile)};
    std::fclose(outFile);
    std::fclose(errFile);
    if (failure) {
        std::rethrow_exception(failure);
    }
    return captured;
}

}  // namespace velto::testing
