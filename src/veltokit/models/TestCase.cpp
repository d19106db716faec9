/*
 * Converts test assertions and test cases to and from JSON and defines their equality. A TestCase
 * is decoded by reading its name, then each "inputs" entry as an AnyCodableValue at a path
 * extended by its key, then the "assert" object as a TestAssertion.
 */
#include "veltokit/models/PromptDocumentCodec.hpp"
#include "veltokit/models/TestCase.hpp"

#include <algorithm>

namespace velto {
namespace {

// Sizes that differ give false; keys match under canonical equivalence, values by their own
// operator==.
bool sameInputs(const text::CanonicalMap<AnyCodableValue>& a, const text::CanonicalMap<AnyCodableValue>& b) {
    // Both maps iterate in canonical key order, so equal maps line up pair by pair.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return text::canonicalEquals(x.first, y.first) && x.second == y.second;
    });
}

}  // namespace

json::Json json::toJson(const TestAssertion& assertion) {
    json::Json result = json::Json::object();
    // A present but empty list is still written, as [], so it stays apart from an absent one.
    if (assertion.mustInclude) result["must_include"] = *assertion.mustInclude;
    if (assertion.mustNotInclude) result["must_not_include"] = *assertion.mustNotInclude;
    if (assertion.matchRegex) result["match_regex"] = *assertion.matchRegex;
    if (assertion.maxWords) result["max_words"] = *assertion.maxWords;
    if (assertion.maxChars) result["max_chars"] = *assertion.maxChars;
    return result;
}

template <>
TestAssertion json::fromJson<TestAssertion>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    TestAssertion assertion;
    // No key is required, so {} decodes to an assertion with every field empty.
    assertion.mustInclude = reader.optionalStringArray("must_include");
    assertion.mustNotInclude = reader.optionalStringArray("must_not_include");
    assertion.matchRegex = reader.optionalString("match_regex");
    assertion.maxWords = reader.optionalInt64("max_words");
    assertion.maxChars = reader.optionalInt64("max_chars");
    return assertion;
}

bool operator==(const TestAssertion& a, const TestAssertion& b) {
    // The counts compare exactly; the texts and lists go through the canonical helpers.
    return text::canonicalEqualOptionalLists(a.mustInclude, b.mustInclude) &&
           text::canonicalEqualOptionalLists(a.mustNotInclude, b.mustNotInclude) &&
           text::canonicalEqualOptional(a.matchRegex, b.matchRegex) && a.maxWords == b.maxWords &&
           a.maxChars == b.maxChars;
}

json::Json json::toJson(const TestCase& test) {
    json::Json result = json::Json::object();
    result["name"] = test.name;
    json::Json values = json::Json::object();
    for (const auto& [key, value] : test.inputs) values[key] = json::toJson(value);
    result["inputs"] = std::move(values);
    result["assert"] = json::toJson(test.assertion);
    return result;
}

template <>
TestCase json::fromJson<TestCase>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    TestCase test;
    test.name = reader.string("name");
    // "inputs" and "assert" must both be objects. insert_or_assign lets a later canonically
    // equivalent key replace an earlier one.
    const json::Json& values = reader.object("inputs");
    const std::string inputsPath = reader.pathOf("inputs");
    for (const auto& [key, element] : values.items()) {
        test.inputs.insert_or_assign(key,
                                     json::fromJson<AnyCodableValue>(element, json::pathAppending(inputsPath, key)));
    }
    test.assertion = json::fromJson<TestAssertion>(reader.object("assert"), reader.pathOf("assert"));
    return test;
}

bool operator==(const TestCase& a, const TestCase& b) {
    // The name is compared first, so differently named tests fail before their inputs are
    // compared.
    return text::canonicalEquals(a.name, b.name) && sameInputs(a.inputs, b.inputs) && a.assertion == b.assertion;
}

}  // namespace velto
