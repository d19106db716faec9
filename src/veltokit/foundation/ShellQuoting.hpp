#pragma once

// Text that people copy into a POSIX shell.

#include <string>
#include <string_view>

namespace velto::shell {

// `text` between double quotes, with "\", "\"", "$" and "`" preceded by a backslash: a
// shell reads the argument back as `text` itself and runs nothing it holds, so a path
// with "$(...)", backticks or a trailing backslash is safe to paste.
std::string doubleQuoted(std::string_view text);

// `text` between single quotes, each "'" inside written as '\'' (close, escaped quote,
// reopen). Nothing between single quotes has a meaning to sh, bash or zsh, whether the
// shell is interactive or not: unlike double quotes, a "!" cannot start a history
// expansion there.
std::string singleQuoted(std::string_view text);

// `text` as one shell word: as it is when a shell takes every character of it literally
// ("velto", "/usr/bin/velto"), else single-quoted ("/opt/My Apps/velto"). Short paths
// stay readable and every path is safe to paste.
std::string word(std::string_view text);

}  // namespace velto::shell
