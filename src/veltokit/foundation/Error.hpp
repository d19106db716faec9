#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velto {

// Base of every error the library defines itself: one fixed English sentence.
class VeltoError : public std::exception {
public:
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

protected:
    explicit VeltoError(std::string message) : message_(std::move(message)) {}

private:
    std::string message_;
};

// An error enumeration: a case, the values it reports, and its sentence.
// Each area defines `enum class XKind` and `class XError : public CaseError<XKind>`
// with one static factory per case that builds the sentence.
// Two errors are equal when their case and values are equal.
template <typename Kind>
class CaseError : public VeltoError {
public:
    Kind kind() const noexcept { return kind_; }
    const std::vector<std::string>& values() const noexcept { return values_; }

    friend bool operator==(const CaseError& a, const CaseError& b) {
        return a.kind_ == b.kind_ && a.values_ == b.values_;
    }

protected:
    CaseError(Kind kind, std::vector<std::string> values, std::string message)
        : VeltoError(std::move(message)), kind_(kind), values_(std::move(values)) {}

private:
    Kind kind_;
    std::vector<std::string> values_;
};

// A failure of the operating system (a file that cannot be read, a folder that
// cannot be created, ...). Callers pass it on unchanged; it is deliberately not a
// VeltoError so that "the platform's error" stays distinguishable from the
// library's own validation errors.
class PlatformError : public std::runtime_error {
public:
    PlatformError(std::string message, int code, std::string path = {})
        : std::runtime_error(std::move(message)), code_(code), path_(std::move(path)) {}

    // "<action> '<path>': <strerror(code)>", e.g. "Cannot read '/a/b': No such file or directory".
    static PlatformError fromErrno(const std::string& action, const std::string& path, int code);

    int code() const noexcept { return code_; }
    const std::string& path() const noexcept { return path_; }

private:
    int code_;
    std::string path_;
};

}  // namespace velto
