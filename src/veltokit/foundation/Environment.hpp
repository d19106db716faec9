#pragma once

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

}  // namespace velto::env
