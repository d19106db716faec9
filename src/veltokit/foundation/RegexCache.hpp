#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "veltokit/foundation/Regex.hpp"

// Patterns written in Promptfiles are checked when a file is read and searched each time a
// value is rendered, and many prompts share a few patterns: each thread keeps the patterns it
// compiled last, so that neither compiles them again.
namespace velto {

// Regex::compile(pattern) (no flags), from the calling thread's recent patterns when it is
// among them; null when the pattern does not compile. The regex may be used on any thread.
std::shared_ptr<const Regex> cachedRegex(std::string_view pattern);

// Why ICU refuses to compile `pattern`, in words, with ICU's name of the error and where it
// was found: "a range of characters that is not valid (U_REGEX_INVALID_RANGE) at character 3".
// Empty when the pattern compiles.
std::string regexCompileProblem(std::string_view pattern);

}  // namespace velto
