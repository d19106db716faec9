#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velto::env {

// The variable's value, read at each call; absent when unset (an empty value is present).
std::optional<std::string> value(const char* name);

// The value when set and non-empty.
std::optional<std::string> nonEmptyValue(const char* name);

// $HOME when set and non-empty, else the password database's home of the current user,
// else "/".
std::string homeDirectory();

// The process's current folder, or absent when it cannot be named (for example after it
// was removed).
std::optional<std::string> currentDirectory();

// Expands a leading "~" or "~user" ("~/x", "~", "~alice/x"). An unknown user leaves the
// text unchanged. Other texts are returned as they are. Trailing "/" of the home folder
// are dropped before joining, so HOME=/home/a/ gives "~/x" -> "/home/a/x".
std::string expandTilde(std::string_view path);

// Every variable of the process environment, read now. An entry without "=" is left
// out; a name that appears twice keeps its first value, as getenv() does.
std::map<std::string, std::string> processEnvironment();

// The path of the running executable as /proc/self/exe names it (symbolic links
// resolved), or absent when the system does not say.
std::optional<std::string> executablePath();

}  // namespace velto::env
