#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/foundation/Error.hpp"
#include "veltokit/foundation/Regex.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto {

// Input values by name. Values are plain text whatever the declared type; names that
// are canonically equivalent are one name.
using InputValues = text::CanonicalMap<std::string>;

// The allowed values of an input as messages quote them, each in single quotes and joined by
// ", ", cut to `shown` characters ("'a', 'b'"): a list of a hundred thousand choices is no
// message.
std::string quotedAllowedValues(const std::vector<std::string>& allowed, std::size_t shown = 200);

// The names of the declared `inputs`, those nearest to `name` first (text::nearestFirst): the
// inputs a misspelt name may have meant.
std::vector<std::string> inputNamesNearestFirst(std::string_view name, const InputMap& inputs);
// How a message about an unknown input names the declared ones: "Declared inputs: a, b", cut
// to 200 characters, or "The Promptfile declares no inputs." when there are none.
std::string declaredInputsSentence(const std::vector<std::string>& declared);

enum class RenderErrorKind {
    missingRequiredInput,
    invalidInputType,
    invalidEnumValue,
    patternMismatch,
    patternTooSlow,
    promptTooLarge,
    unknownInput,
    invalidJson,
    invalidPattern,
};

class RenderError : public CaseError<RenderErrorKind> {
public:
    using Kind = RenderErrorKind;

    // "Missing required input: '<name>'"
    static RenderError missingRequiredInput(const std::string& name);
    // "Invalid type for '<key>': expected <expected>, got <got>"
    static RenderError invalidInputType(const std::string& key, const std::string& expected, const std::string& got);
    // "Invalid value '<value>' for '<key>'. Allowed: 'a', 'b'": each allowed text quoted, so
    // that one text holding a comma reads as one.
    static RenderError invalidEnumValue(const std::string& key, const std::string& value,
                                        const std::vector<std::string>& allowed);
    // "Value '<value>' for '<key>' doesn't match pattern: <pattern>"
    static RenderError patternMismatch(const std::string& key, const std::string& value, const std::string& pattern);
    // "Value '<value>' for '<key>' took more than 140,000 match steps to match pattern: <pattern>",
    // naming the bound the search met: the search was stopped before it knew, so the value is
    // neither passed nor said not to match.
    static RenderError patternTooSlow(const std::string& key, const std::string& value, const std::string& pattern,
                                      const RegexLimit& limit);
    // "The rendered prompt would be larger than <limit>.": placeholders filled with long
    // values, or very many of them, would make it so. `limit` in bytes.
    static RenderError promptTooLarge(std::size_t limit);
    // "Unknown input '<name>': the Promptfile neither declares it nor uses it as a
    // placeholder. Declared inputs: a, b" (or "The Promptfile declares no inputs."), the
    // declared names given closest to `name` first. values(): the name, then those names.
    static RenderError unknownInput(const std::string& name, const std::vector<std::string>& declared);

    // The bound a stopped pattern search met (patternTooSlow only).
    const std::optional<RegexLimit>& limit() const noexcept { return limit_; }

    // "Invalid JSON for '<key>' at line 1, column 2: <reason>", from json::whyInvalid().
    static RenderError invalidJson(const std::string& key, const std::string& value, const std::string& problem);
    // "The pattern of input '<key>' does not compile, so no value can match it: <problem>.
    // Pattern: <pattern>": the pattern is at fault, not the value.
    static RenderError invalidPattern(const std::string& key, const std::string& pattern, const std::string& problem);

private:
    using CaseError::CaseError;

    std::optional<RegexLimit> limit_;
};

// Turns a Promptfile body and the user's input values into the prompt text.
// Holds no state (patterns come from the thread's cache of compiled ones, see RegexCache),
// and any thread may call it.
class TemplateRenderer {
public:
    // The most a rendered prompt may hold, in bytes: as much as a whole Promptfile, so that
    // any body renders, yet a few placeholders repeated with a long value cannot make
    // gigabytes of a file of kilobytes.
    static constexpr std::size_t maxRenderedSize = std::size_t{64} << 20;

    // Refuses names first (checkInputNames), then fills declared defaults into missing
    // values, checks every declared input (the first problem throws RenderError), then
    // substitutes the completed values into the document's body. Values for undeclared
    // names that the body uses as placeholders are kept and substituted too.
    std::string render(const PromptDocument& document, const InputValues& values) const;

    // Throws RenderError::unknownInput for the first name, in name order, that the document
    // neither declares nor uses as a placeholder of its body: a misspelt name would
    // otherwise be dropped in silence while the input meant takes its default. Every run
    // goes through render() above, which calls this; a caller that asks for more (a key
    // from the keyring) before it renders calls it first too.
    static void checkInputNames(const PromptDocument& document, const InputValues& values);

    // Replaces each {{name}} placeholder whose name is a key of `values`, in one pass:
    // inserted values are not scanned again, unknown names stay as written. The only
    // failure is a result beyond maxRenderedSize (RenderError), found before it is built.
    std::string render(std::string_view templateText, const InputValues& values) const;

    // Checks the declared input `name` as render(document, values) does before it builds
    // anything: the value `values` holds for it, else its default; without either, a required
    // input is missing. The value must be one of the input's choices when it lists any, have a
    // match of its pattern when it has one (a search: anywhere in the value), and be of its
    // type (number, boolean or JSON). Throws the RenderError render throws for it, so that a
    // caller that checks values input by input, as they are typed, gives render's verdict.
    void checkInput(const std::string& name, const InputDefinition& definition, const InputValues& values) const;

    // Checks one value given for of the input `name` as render() does: its allowed values, then its
    // pattern, then its type. Throws the RenderError of the first that fails.
    static void checkValue(const std::string& name, const InputDefinition& definition, const std::string& value);

private:
    // Checks every declared input, its default standing in for a value not given (the first
    // problem throws RenderError), and returns the defaults that stand in: the given values
    // are not copied.
    InputValues validateAndApplyDefaults(const InputValues& values, const InputMap& definitions) const;
    // checkInput(), the default that stands in for a value not given added to `defaults`.
    static void checkInput(const std::string& name, const InputDefinition& definition, const InputValues& values,
                           InputValues& defaults);

    // render(templateText, values) with `defaults` for names `values` does not hold.
    std::string fill(std::string_view templateText, const InputValues& values, const InputValues& defaults) const;
};

}  // namespace velto
