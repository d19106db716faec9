#pragma once

// Facts about the machine for support packs.

#include <optional>
#include <string>
#include <string_view>

namespace velto::systeminfo {

// The machine's hardware name as the kernel reports it (uname: "x86_64", "aarch64"),
// unchanged; "unknown" when it cannot be read. Invalid UTF-8 is replaced.
std::string machineArchitecture();

// The operating system's own version text: the PRETTY_NAME of /etc/os-release (else
// /usr/lib/os-release) and the kernel's name and release, as in
// "Debian GNU/Linux 12 (bookworm); Linux 6.1.0-18-amd64".
std::string operatingSystemVersion();

// The pieces of operatingSystemVersion(), for tests.
// PRETTY_NAME of an os-release file's content (shell-style quoting), else NAME; absent
// when neither is set and non-empty.
std::optional<std::string> osReleaseName(std::string_view content);
// "<name>; <kernel>", or whichever of the two is present, else "unknown".
std::string composeOperatingSystemVersion(const std::optional<std::string>& name,
                                          const std::optional<std::string>& kernel);

}  // namespace velto::systeminfo
