#pragma once

// Permission tests in a process of their own. Root reads every file whatever its mode, and
// CI runs the tests as root, so a folder of mode 000 stops nobody there: the work runs in
// a child process that first gives root's rights up.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velto::testing {

// The user and group the child takes where the tests run as root ("nobody").
inline constexpr unsigned unprivilegedId = 65534;

// Runs `body` in a forked child: as `unprivilegedId` where the tests run as root, else as
// the user running them. Returns the text `body` returned, or "exception: " and the text
// of what it threw; nothing when that identity cannot be taken.
std::optional<std::string> runUnprivileged(const std::function<std::string()>& body);

// The program and arguments that run `program` with `arguments` as `unprivilegedId` where the
// tests run as root (through setpriv), else as they are.
std::pair<std::string, std::vector<std::string>> unprivilegedCommand(std::string program,
                                                                     std::vector<std::string> arguments);

// Lets others read and search `folder` (a TempDir is the owner's alone), so that the
// child can reach what lies inside.
void openToOthers(const std::filesystem::path& folder);

}  // namespace velto::testing
