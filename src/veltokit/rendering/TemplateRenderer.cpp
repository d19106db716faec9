/*
 * Checks input values against a PromptDocument's declared inputs and substitutes them into its
 * body, and builds the RenderError messages those checks throw. render(document, values) runs
 * checkInputNames, then validateAndApplyDefaults (checkInput and checkValue for each declared
 * input, collecting defaults for missing values), then fill. fill measures the result against
 * maxRenderedSize before it builds anything from the untouched template. Error factories keep the
 * full key, value and other texts in the error's values, while their messages show abbreviated
 * forms.
 */
#include "veltokit/rendering/TemplateRenderer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "veltokit/foundation/EditDistance.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/foundation/Numbers.hpp"
#include "veltokit/foundation/Regex.hpp"
#include "veltokit/foundation/RegexCache.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/rendering/Placeholders.hpp"

namespace velto {

RenderError RenderError::missingRequiredInput(const std::string& name) {
    return {Kind::missingRequiredInput, {name}, "Missing required input: '" + text::abbreviated(name) + "'"};
}

RenderError RenderError::invalidInputType(const std::string& key, const std::string& expected,
                                          const std::string& got) {
    return {Kind::invalidInputType, {key, expected, got},
            "Invalid type for '" + text::abbreviated(key) + "': expected " + expected + ", got " + got};
}

std::string quotedAllowedValues(const std::vector<std::string>& allowed, std::size_t shown) {
    // Joined only as far as the quote can show: past 4 bytes a character, what is joined
    // already has more characters than it shows.
    std::string joined;
    // Joining stops once the text passes 4 bytes per shown character: with shown 200, past 800
    // bytes. No UTF-8 character takes more than 4 bytes, so the text already holds more characters
    // than abbreviated keeps.
    for (std::size_t i = 0; i < allowed.size() && joined.size() <= 4 * shown; ++i) {
        if (i > 0) joined += ", ";
        joined += '\'';
        // At most 4 * shown + 1 bytes of each value are copied, so one huge allowed value is never
        // joined whole.
        joined.append(allowed[i], 0, 4 * shown + 1);
        joined += '\'';
    }
    return text::abbreviated(joined, shown);
}

std::vector<std::string> inputNamesNearestFirst(std::string_view name, const InputMap& inputs) {
    std::vector<std::string> names;
    names.reserve(inputs.size());
    // The declared names are gathered in map order, and nearestFirst reorders them by closeness to
    // `name`.
    for (const auto& [input, definition] : inputs) names.push_back(input);
    return text::nearestFirst(name, std::move(names));
}

std::string declaredInputsSentence(const std::vector<std::string>& declared) {
    if (declared.empty()) return "The Promptfile declares no inputs.";
    std::string joined;
    for (const std::string& name : declared) {
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    // Only the joined names are cut to 200 characters; the "Declared inputs: " prefix is always
    // kept.
    return "Declared inputs: " + text::abbreviated(joined, 200);
}

RenderError RenderError::invalidEnumValue(const std::string& key, const std::string& value,
                                          const std::vector<std::string>& allowed) {
    // Each allowed text is its own value, so ["a, b"] and ["a", "b"] stay different errors.
    std::vector<std::string> values{key, value};
    // values() holds the key, the value, then each allowed text in its given order.
    values.insert(values.end(), allowed.begin(), allowed.end());
    return {Kind::invalidEnumValue, std::move(values),
            "Invalid value '" + text::abbreviated(value) + "' for '" + text::abbreviated(key) +
                "'. Allowed: " + quotedAllowedValues(allowed)};
}

RenderError RenderError::patternMismatch(const std::string& key, const std::string& value,
                                         const std::string& pattern) {
    return {Kind::patternMismatch, {key, value, pattern},
            "Value '" + text::abbreviated(value) + "' for '" + text::abbreviated(key) +
                "' doesn't match pattern: " + text::abbreviated(pattern)};
}

RenderError RenderError::patternTooSlow(const std::string& key, const std::string& value,
                                        const std::string& pattern, const RegexLimit& limit) {
    RenderError error{Kind::patternTooSlow, {key, value, pattern},
                      "Value '" + text::abbreviated(value) + "' for '" + text::abbreviated(key) + "' " +
                          limit.described() + " to match pattern: " + text::abbreviated(pattern)};
    // The constructor takes no limit, so it is set on the built error; this is the only factory
    // that fills limit_.
    error.limit_ = limit;
    return error;
}

RenderError RenderError::promptTooLarge(std::size_t limit) {
    // A whole number of mebibytes is shown in MiB: 64 << 20 gives "64 MiB", while 1,000,000 gives
    // "1000000 bytes".
    const std::string size = limit % (std::size_t{1} << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
                                                                  : std::to_string(limit) + " bytes";
    return {Kind::promptTooLarge, {std::to_string(limit)}, "The rendered prompt would be larger than " + size + "."};
}

RenderError RenderError::unknownInput(const std::string& name, const std::vector<std::string>& declared) {
    std::vector<std::string> values{name};
    values.insert(values.end(), declared.begin(), declared.end());
    return {Kind::unknownInput, std::move(values),
            "Unknown input '" + text::abbreviated(name) +
                "': the Promptfile neither declares it nor uses it as a placeholder. " +
                declaredInputsSentence(declared)};
}

RenderError RenderError::invalidJson(const std::string& key, const std::string& value, const std::string& problem) {
    // A problem that begins with its location reads "at line ..."; any other problem follows a
    // colon.
    const bool located = problem.starts_with("line ");
    return {
        Kind::invalidJson,
        {key, value, problem},
        "Invalid JSON for '" + text::abbreviated(key) + (located ? "' at " : "': ") + text::abbreviated(problem, 300)};
}

RenderError RenderError::invalidPattern(const std::string& key, const std::string& pattern,
                                        const std::string& problem) {
    return {Kind::invalidPattern,
            {key, pattern, problem},
            "The pattern of input '" + text::abbreviated(key) + "' does not compile, so no value can match it: " +
                problem + ". Pattern: " + text::abbreviated(pattern)};
}

namespace {

// Compared after lowercasing, so "TRUE" and "Yes" also count as booleans.
constexpr std::array<std::string_view, 6> acceptedBooleanSpellings = {"true", "false", "1", "0", "yes", "no"};

bool isNumber(std::string_view value) {
    // parseCDouble refuses the empty text and leading white space, which strtod alone
    // would skip.
    return parseCDouble(value).has_value() || parseInt64(value).has_value();
}

bool isBoolean(std::string_view value) {
    const std::string lowered = text::lowercased(value);
    for (std::string_view spelling : acceptedBooleanSpellings) {
        if (text::canonicalEquals(lowered, spelling)) return true;
    }
    return false;
}

bool isAllowed(std::string_view value, const std::vector<std::string>& allowed) {
    for (const std::string& entry : allowed) {
        // Allowed values compare by canonical equivalence but without lowercasing, so "A" is not
        // allowed where only "a" is.
        if (text::canonicalEquals(value, entry)) return true;
    }
    return false;
}

}  // namespace

void TemplateRenderer::checkInputNames(const PromptDocument& document, const InputValues& values) {
    // Both maps are in the same order: one walk finds the names nothing declares, and the
    // body is scanned only when there are some.
    text::CanonicalSet undeclared;
    // A merge walk over two maps sorted by the same CanonicalLess. Example: declared {a, c},
    // values {b, c}. For b the iterator stops at c, and b < c, so b is undeclared. For c the
    // iterator stops at c, which is neither less nor greater, so c is declared.
    const text::CanonicalLess less;
    auto declared = document.inputs.begin();
    for (const auto& [name, value] : values) {
        while (declared != document.inputs.end() && less(declared->first, name)) ++declared;
        if (declared == document.inputs.end() || less(name, declared->first)) undeclared.insert(name);
    }
    if (undeclared.empty()) return;
    PlaceholderScanner placeholders(document.body);
    // Scanning stops as soon as every undeclared name has turned up as a placeholder.
    while (!undeclared.empty()) {
        const std::optional<Placeholder> placeholder = placeholders.next();
        if (!placeholder) break;
        // The lookup is canonical, so a placeholder whose name is canonically equal to a given
        // name counts as a use of it.
        if (const auto used = undeclared.find(placeholder->name); used != undeclared.end()) undeclared.erase(used);
    }
    if (undeclared.empty()) return;

    // The first name left in the set's order is the one reported, so the same inputs always name
    // the same unknown input.
    const std::string& name = *undeclared.begin();
    throw RenderError::unknownInput(name, inputNamesNearestFirst(name, document.inputs));
}

std::string TemplateRenderer::render(const PromptDocument& document, const InputValues& values) const {
    checkInputNames(document, values);
    // defaults holds only the values standing in for missing inputs; the given values stay in
    // `values`.
    const InputValues defaults = validateAndApplyDefaults(values, document.inputs);
    return fill(document.body, values, defaults);
}

std::string TemplateRenderer::render(std::string_view templateText, const InputValues& values) const {
    // Neither names nor values are checked here, and no defaults apply; only the size bound can
    // fail.
    return fill(templateText, values, InputValues{});
}

std::string TemplateRenderer::fill(std::string_view templateText, const InputValues& values,
                                   const InputValues& defaults) const {
    // Measured first, so that a prompt beyond the bound fails before any of it is built,
    // whatever the number of placeholders and the length of their values. The first few
    // placeholders found are kept for the build, which then needs neither a second scan nor a
    // second lookup of their values: a prompt has a handful. Only a template with more scans
    // again, so that memory stays fixed however many it holds.
    struct Filled {
        std::size_t begin;
        std::size_t end;
        const std::string* value;
    };
    // Up to 32 filled placeholders are remembered from the measuring pass; only a template with
    // more is scanned a second time.
    constexpr std::size_t keptFills = 32;
    std::array<Filled, keptFills> kept{};
    std::size_t keptCount = 0;
    bool keptAll = true;

    // Placeholder names are ASCII: while every given name is too, a name is found by its
    // bytes, and a prompt's few values are compared as they stand instead of looked up in the
    // map. A name that is not ASCII may still be canonically equal to one that is.
    struct Named {
        std::string_view name;
        const std::string* value;
    };
    constexpr std::size_t comparedValues = 32;
    std::array<Named, comparedValues> named{};
    std::size_t namedCount = 0;
    // Linear comparison needs at most 32 names in all, which also keeps namedCount within the
    // array.
    bool compared = values.size() + defaults.size() <= comparedValues;
    for (const InputValues* map : {&values, &defaults}) {
        for (auto it = map->begin(); compared && it != map->end(); ++it) {
            // The first non-ASCII name turns compared off, and that ends both loops. The entries
            // stored so far are then unused, and lookups go through the maps.
            compared = std::all_of(it->first.begin(), it->first.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            named[namedCount++] = {it->first, &it->second};
        }
    }
    const auto valueOf = [&](std::string_view name) -> const std::string* {
        if (compared) {
            for (std::size_t i = 0; i < namedCount; ++i) {
                // Entries from `values` are stored before those of `defaults`, so a given value is
                // found before any default.
                if (named[i].name.size() == name.size() && named[i].name == name) return named[i].value;
            }
            return nullptr;
        }
        // The map lookup is canonical, so a non-ASCII given name that is canonically equal to the
        // placeholder's ASCII name still matches.
        if (const auto found = values.find(name); found != values.end()) return &found->second;
        const auto found = defaults.find(name);
        return found == defaults.end() ? nullptr : &found->second;
    };

    std::uint64_t size = templateText.size();
    PlaceholderScanner measure(templateText);
    while (const std::optional<Placeholder> placeholder = measure.next()) {
        const std::string* value = valueOf(placeholder->name);
        // A placeholder with no value stays as written, and its bytes are already counted in the
        // template's size.
        if (!value) continue;
        if (keptCount < keptFills) {
            kept[keptCount++] = {placeholder->begin, placeholder->end, value};
        } else {
            keptAll = false;
        }
        size -= placeholder->end - placeholder->begin;  // never below what is left of the template
        // The addition saturates at the uint64 maximum, so a sum that would overflow still ends
        // above maxRenderedSize and throws.
        size = value->size() > std::numeric_limits<std::uint64_t>::max() - size
                   ? std::numeric_limits<std::uint64_t>::max()
                   : size + value->size();
    }
    if (size > maxRenderedSize) throw RenderError::promptTooLarge(maxRenderedSize);

    // Built front to back from the untouched template, so an inserted value is never
    // looked at again.
    std::string out;
    // size is at most maxRenderedSize here, so it fits in a size_t.
    out.reserve(static_cast<std::size_t>(size));
    std::size_t copied = 0;
    // Template text between kept placeholders is copied as it stands, and each placeholder is
    // replaced by its value.
    for (std::size_t i = 0; i < keptCount; ++i) {
        out.append(templateText.substr(copied, kept[i].begin - copied));
        out.append(*kept[i].value);
        copied = kept[i].end;
    }
    // More than 32 filled placeholders: the template is scanned again, and each placeholder is
    // filled or skipped as before.
    if (!keptAll) {
        PlaceholderScanner fill(templateText);
        while (const std::optional<Placeholder> placeholder = fill.next()) {
            // The second scan finds the same placeholders in the same order, so any that begins
            // before `copied` was already filled from kept.
            if (placeholder->begin < copied) continue;
            const std::string* value = valueOf(placeholder->name);
            if (!value) continue;
            out.append(templateText.substr(copied, placeholder->begin - copied));
            out.append(*value);
            copied = placeholder->end;
        }
    }
    // The template's tail after the last filled placeholder, or the whole template when none was
    // filled.
    out.append(templateText.substr(copied));
    return out;
}

void TemplateRenderer::checkInput(const std::string& name, const InputDefinition& definition,
                                  const InputValues& values) const {
    // The public check discards the default it fills in; only validateAndApplyDefaults keeps it.
    InputValues defaults;
    checkInput(name, definition, values, defaults);
}

void TemplateRenderer::checkInput(const std::string& name, const InputDefinition& definition,
                                  const InputValues& values, InputValues& defaults) {
    // A given value is checked in place of the default, even when a default exists.
    if (const auto given = values.find(name); given != values.end()) {
        checkValue(name, definition, given->second);
    } else if (definition.defaultValue) {
        // The default's text is stored, and the stored copy is then checked like any given value,
        // so an invalid default fails with the value's errors.
        checkValue(name, definition, defaults.emplace(name, definition.defaultValue->stringValue()).first->second);
    } else if (definition.required) {
        // Only an input with neither a value nor a default is missing; a required input with a
        // default never is.
        throw RenderError::missingRequiredInput(name);
    }
}

InputValues TemplateRenderer::validateAndApplyDefaults(const InputValues& values,
                                                       const InputMap& definitions) const {
    InputValues defaults;
    // The map iterates in ascending name order, so the same invalid inputs always
    // report the same first problem.
    for (const auto& [name, definition] : definitions) checkInput(name, definition, values, defaults);
    return defaults;
}

void TemplateRenderer::checkValue(const std::string& name, const InputDefinition& definition,
                                  const std::string& value) {
    // An empty list of choices allows any value.
    if (definition.enumValues && !definition.enumValues->empty() && !isAllowed(value, *definition.enumValues)) {
        throw RenderError::invalidEnumValue(name, value, *definition.enumValues);
    }
    if (definition.pattern) {
        const std::shared_ptr<const Regex> regex = cachedRegex(*definition.pattern);
        // A null regex means the pattern did not compile; regexCompileProblem supplies the reason.
        if (!regex)
            throw RenderError::invalidPattern(name, *definition.pattern, regexCompileProblem(*definition.pattern));
        // The search looks anywhere in the value: a pattern without anchors can match part of it.
        const RegexFirstMatch verdict = regex->searchFirst(value);
        switch (verdict.outcome) {
            case RegexSearch::found: break;
            case RegexSearch::notFound: throw RenderError::patternMismatch(name, value, *definition.pattern);
            case RegexSearch::stopped:
                // Only a stopped search is expected to carry the limit it met.
                throw RenderError::patternTooSlow(name, value, *definition.pattern, *verdict.limit);
        }
    }
    switch (definition.type) {
        case InputType::number:
            // "got" is always "string", because every value arrives as text.
            if (!isNumber(value)) throw RenderError::invalidInputType(name, "number", "string");
            break;
        case InputType::boolean:
            if (!isBoolean(value)) throw RenderError::invalidInputType(name, "boolean", "string");
            break;
        case InputType::json:
            if (std::optional<std::string> problem = json::whyInvalid(value)) {
                throw RenderError::invalidJson(name, value, *problem);
            }
            break;
        case InputType::string:
        case InputType::text:
        // These types need no check here; an enum's choices were checked above through enumValues.
        case InputType::enum_: break;
    }
}

}  // namespace velto
