/*
 * Gathers the hardware name and an operating-system description from uname and the os-release
 * files. operatingSystemVersion takes a name from the first os-release file that reads without
 * throwing, adds uname's sysname and release, and joins them with composeOperatingSystemVersion.
 * Each part falls back on its own, so a missing file or a failing uname still gives a result.
 */
#include "veltokit/foundation/SystemInfo.hpp"

#include <sys/utsname.h>

#include <exception>

#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::systeminfo {

namespace {

// One os-release value: double quotes (with "\" escaping $ " \ and backtick), single
// quotes, or bare text.
std::string unquoted(std::string_view value) {
    // Single-quoted values are taken literally, so 'a\b' keeps its backslash.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
        return std::string(value.substr(1, value.size() - 2));
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
        std::string result;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // A backslash is dropped and the next byte kept, so "a\"b" yields a"b; a lone trailing
            // backslash stays.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            result += value[i];
        }
        return result;
    }
    return std::string(value);
}

}  // namespace

std::string machineArchitecture() {
    struct utsname names {};
    if (::uname(&names) != 0) return "unknown";
    const std::string machine = text::toValidUtf8(names.machine);
    return machine.empty() ? "unknown" : machine;
}

std::optional<std::string> osReleaseName(std::string_view content) {
    std::optional<std::string> pretty;
    std::optional<std::string> name;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        // The last line need not end in a newline; content then becomes empty and the loop stops.
        content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);
        const std::size_t equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, equals);
        // The first trim lets quotes behind spaces be seen; the second drops spaces inside the
        // quotes.
        std::string value = text::trim(unquoted(text::trim(line.substr(equals + 1))));
        if (value.empty()) continue;
        if (key == "PRETTY_NAME") pretty = text::toValidUtf8(value);
        if (key == "NAME") name = text::toValidUtf8(value);
    }
    return pretty ? pretty : name;
}

std::string composeOperatingSystemVersion(const std::optional<std::string>& name,
                                          const std::optional<std::string>& kernel) {
    if (name && kernel) return *name + "; " + *kernel;
    if (name) return *name;
    if (kernel) return *kernel;
    return "unknown";
}

std::string operatingSystemVersion() {
    std::optional<std::string> name;
    // A file whose read throws is skipped; the first that reads ends the search, even when it
    // names nothing.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        try {
            // A few hundred bytes on every system.
            name = osReleaseName(files::readTextFile(path, nullptr, std::size_t{1} << 20));
            break;
        } catch (const std::exception&) {
        }
    }
    std::optional<std::string> kernel;
    struct utsname names {};
    if (::uname(&names) == 0) {
        kernel = text::toValidUtf8(std::string(names.sysname) + " " + names.release);
    }
    return composeOperatingSystemVersion(name, kernel);
}

}  // namespace velto::systeminfo
