#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "veltokit/foundation/Text.hpp"
#include "veltokit/models/AnyCodableValue.hpp"

namespace velto {

// Checks a declared test applies to the model's output; every field is optional.
struct TestAssertion {
    std::optional<std::vector<std::string>> mustInclude{};     // "must_include"
    std::optional<std::vector<std::string>> mustNotInclude{};  // "must_not_include"
    std::optional<std::string> matchRegex{};                   // "match_regex"
    std::optional<std::int64_t> maxWords{};                    // "max_words"
    std::optional<std::int64_t> maxChars{};                    // "max_chars"

    // Every field; texts under canonical equivalence.
    friend bool operator==(const TestAssertion& a, const TestAssertion& b);
};

// A test declared in a Promptfile. Its identity is its name.
struct TestCase {
    std::string name;
    text::CanonicalMap<AnyCodableValue> inputs;
    TestAssertion assertion;  // JSON key "assert"

    const std::string& id() const noexcept { return name; }

    // Name, inputs and assertion; texts under canonical equivalence.
    friend bool operator==(const TestCase& a, const TestCase& b);
};

}  // namespace velto
