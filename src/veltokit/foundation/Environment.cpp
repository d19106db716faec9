/*
 * Reads facts about the process from the system. It reads variables through getenv and environ,
 * the home folder from HOME or the password database, the working folder through getcwd and the
 * executable's path from /proc/self/exe, and expands a leading tilde on top of the home lookups.
 * Each call that fills a buffer starts at a fixed size and doubles it while the system reports it
 * too small, giving up at about a mebibyte.
 */
#include "veltokit/foundation/Environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace velto::env {

namespace {

// Drops trailing "/" but keeps a lone "/".
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Looks a user up in the password database: by name when `name` is given, else by the
// current user id. Absent when there is no such user or the lookup fails.
std::optional<std::string> passwordHome(const std::string* name) {
    // sysconf gives -1 when it has no suggestion, and 16384 bytes are used instead.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    for (;;) {
        passwd entry{};
        passwd* result = nullptr;
        int rc = name != nullptr
                     ? getpwnam_r(name->c_str(), &entry, buffer.data(), buffer.size(), &result)
                     : getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result);
        // ERANGE means the buffer was too small. It is doubled up to 1 MiB, and past that the
        // ERANGE falls through to the check below and yields absent.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An empty home counts as no home, so homeDirectory goes on to "/".
        if (rc != 0 || result == nullptr || result->pw_dir == nullptr || result->pw_dir[0] == '\0') {
            return std::nullopt;
        }
        return std::string(result->pw_dir);
    }
}

}  // namespace

std::optional<std::string> value(const char* name) {
    const char* raw = std::getenv(name);
    if (raw == nullptr) {
        return std::nullopt;
    }
    return std::string(raw);
}

std::optional<std::string> nonEmptyValue(const char* name) {
    auto v = value(name);
    if (!v || v->empty()) {
        return std::nullopt;
    }
    return v;
}

std::string homeDirectory() {
    if (auto home = nonEmptyValue("HOME")) {
        return *home;
    }
    if (auto home = passwordHome(nullptr)) {
        return *home;
    }
    return "/";
}

std::optional<std::string> currentDirectory() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            return std::string(buffer.data());
        }
        // From 4096 the buffer doubles while it is at most 1 MiB, so 2 MiB is the last size tried.
        if (errno != ERANGE || buffer.size() > (1u << 20)) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string expandTilde(std::string_view path) {
    if (path.empty() || path.front() != '~') {
        return std::string(path);
    }
    std::size_t slash = path.find('/');
    // For "~alice/x" the slash is at 6, so `user` is "alice" and `rest` is "/x". For a bare "~"
    // both are empty.
    std::string_view user = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    std::string_view rest = slash == std::string_view::npos ? std::string_view{} : path.substr(slash);

    std::string home;
    if (user.empty()) {
        home = homeDirectory();
    } else {
        std::string name(user);
        auto found = passwordHome(&name);
        if (!found) {
            return std::string(path);
        }
        home = *found;
    }
    home = withoutTrailingSlashes(std::move(home));
    if (rest.empty()) {
        return home;
    }
    // This keeps a root home from giving "//x": with home "/", "~/x" becomes "/x".
    if (home == "/") {
        return std::string(rest);
    }
    return home + std::string(rest);
}

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> variables;
    // environ may be null. emplace ignores a later duplicate name, so the first value stays.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        variables.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return variables;
}

std::optional<std::string> executablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        // readlink does not add a terminator. A result that fills the whole buffer may be cut
        // short, so the read is repeated with a larger buffer.
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n <= 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        }
        if (buffer.size() > (1u << 20)) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace velto::env
