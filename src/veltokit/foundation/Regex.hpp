#pragma once

// ICU regular expressions over UTF-8 text. Patterns are searched, never anchored
// implicitly. A pattern that does not compile is "no regex"; an error while matching
// counts as no match.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

struct RegexSpan {
    std::size_t begin = 0;  // byte offsets into the searched UTF-8 text
    std::size_t end = 0;
};

struct RegexMatch {
    RegexSpan whole;
    std::vector<std::optional<RegexSpan>> groups;  // capture groups 1...n; absent when a group took no part

    std::string_view text(std::string_view subject) const {
        return subject.substr(whole.begin, whole.end - whole.begin);
    }
    std::optional<std::string_view> group(std::string_view subject, std::size_t index) const;
};

class Regex {
public:
    // Compiles `pattern` (ICU syntax, no flags unless asked). Returns no regex when
    // the pattern does not compile.
    static std::optional<Regex> compile(std::string_view pattern, bool caseInsensitive = false);

    // True when the pattern matches anywhere in `subject`.
    bool search(std::string_view subject) const;
    std::optional<RegexMatch> firstMatch(std::string_view subject) const;
    // Non-overlapping matches, left to right.
    std::vector<RegexMatch> allMatches(std::string_view subject) const;

    const std::string& pattern() const noexcept { return pattern_; }

private:
    struct Impl;
    Regex(std::string pattern, std::shared_ptr<const Impl> impl);

    std::string pattern_;
    std::shared_ptr<const Impl> impl_;
};

}  // namespace velto
