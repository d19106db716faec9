#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace velto::cli {

// A problem with the command line or with what it asks for (an unknown prompt id, a
// malformed key=value item, ...). Ends the tool with status 64, the message, and the
// usage of the command that was running.
class ValidationError : public std::runtime_error {
public:
    explicit ValidationError(const std::string& message) : std::runtime_error(message) {}
};

// Ends the tool with `status` and prints nothing more: whatever the command printed
// before stays printed.
class ExitCodeError : public std::exception {
public:
    explicit ExitCodeError(int status) : status_(status) {}
    int status() const noexcept { return status_; }
    const char* what() const noexcept override { return "exit code"; }

private:
    int status_;
};

}  // namespace velto::cli
