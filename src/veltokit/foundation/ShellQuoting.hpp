#pragma once

// Text that people copy into a POSIX shell.

#include <string>
#include <string_view>

namespace velto::shell {

// `text` between double quotes, with "\", "\"", "$" and "`" preceded by a backslash: a
// shell reads the argument back as `text` itself and runs nothing it holds, so a path
// with "$(...)", backticks or a trailing backslash is safe to paste.
std::string doubleQuoted(std::string_view text);

}  // namespace velto::shell
