#pragma once

#include <functional>
#include <string>

namespace velto::testing {

struct CapturedOutput {
    std::string out;
    std::string err;
};

// Runs `body` with file descriptors 1 and 2 sent to temporary files and returns what it
// wrote there. An exception from `body` is passed on after the descriptors are restored.
CapturedOutput captureOutput(const std::function<void()>& body);

}  // namespace velto::testing
