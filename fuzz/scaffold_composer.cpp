// A model's reply to the new-prompt sheet (the scaffold plan as JSON) and the raw
// prompt the user pasted, through the plan decoder and the scaffold composer.
//
// The input is the reply, then a line "%%prompt", then the raw prompt; an optional
// line "%%options" after the prompt starts "key=value" lines for the composer's
// options: hint (the title typed by the user), max, tags, meta, numeric (1 or 0) and
// confidentiality. Without the "%%prompt" line there is no plan and the input
// starts with the prompt. A reply that does not decode means no plan, as in the sheet.
//
// The plan decoder either decodes or throws a DecodeError. The composer never fails;
// with a UUID as id its text always parses, carries the options' id, confidentiality
// and time stamp, and is either the draft that passed the preservation check or the
// safe fallback that keeps the prompt unchanged. (The fallback is not parsed by the
// composer: a title beyond the loader's 1 MiB front matter limit would make it fail,
// but inputs here stay far below that size.)

#include <cstdlib>
#include <optional>
#include <tuple>

#include "FuzzSupport.hpp"
#include "ShapedDecoding.hpp"

#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/generation/PromptScaffoldComposer.hpp"
#include "veltokit/generation/PromptScaffoldPlanCodec.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace {

using namespace velto;

constexpr const char* kId = "6F9619FF-8B86-4011-B42D-00C04FC964FF";

std::optional<PromptScaffoldPlan> decodePlan(std::string_view reply) {
    // Built only as far as the decoder reads it, a reply decodes as it does whole.
    fuzz::checkShapedDecoding(reply, json::promptScaffoldPlanShape(),
                              [](const json::Json& value) { return json::fromJson<PromptScaffoldPlan>(value); });
    PromptScaffoldPlan plan;
    try {
        plan = json::fromJson<PromptScaffoldPlan>(json::parse(reply, json::promptScaffoldPlanShape()));
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
    // A candidate's JSON form reads back as the same candidate.
    for (const PromptVariableCandidate& candidate : plan.variables) {
        try {
            fuzz::check(json::fromJson<PromptVariableCandidate>(json::toJson(candidate)) == candidate,
                        "a candidate reads back from its JSON form");
        } catch (const json::DecodeError& error) {
            fuzz::fail(error.message());
        }
    }
    return plan;
}

PromptScaffoldComposerOptions optionsFrom(std::string_view lines) {
    std::optional<std::string> hint;
    std::int64_t maxVariables = 6;
    std::int64_t targetTagCount = 4;
    bool metadataFallback = true;
    bool numericFallback = true;
    Confidentiality confidentiality = Confidentiality::low;
    fuzz::forEachKeyValueLine(lines, [&](std::string_view key, const std::string& value) {
        if (key == "hint") hint = value;
        if (key == "max") maxVariables = std::strtoll(value.c_str(), nullptr, 10);
        if (key == "tags") targetTagCount = std::strtoll(value.c_str(), nullptr, 10);
        if (key == "meta") metadataFallback = value != "0";
        if (key == "numeric") numericFallback = value != "0";
        if (key == "confidentiality") confidentiality = confidentialityFromRawValue(value).value_or(Confidentiality::low);
    });
    const Instant updatedAt = *parseInternetDateTime("2025-03-07T14:05:09Z");
    return PromptScaffoldComposerOptions(kId, confidentiality, updatedAt, std::move(hint), maxVariables,
                                         metadataFallback, numericFallback, targetTagCount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::asText(data, size);
    std::optional<PromptScaffoldPlan> plan;
    std::string_view prompt = input;
    std::string_view optionLines;
    if (input.find("\n%%prompt\n") != std::string_view::npos) {
        const auto [reply, rest] = fuzz::splitAtMarkerLine(input, "%%prompt");
        plan = decodePlan(reply);
        prompt = rest;
    }
    std::tie(prompt, optionLines) = fuzz::splitAtMarkerLine(prompt, "%%options");
    const PromptScaffoldComposerOptions options = optionsFrom(optionLines);

    const std::string result = PromptScaffoldComposer().compose(prompt, plan, options);
    fuzz::check(result.starts_with("---\n"), "the text starts with the front matter marker");

    PromptDocument document;
    try {
        document = PromptfileParser().parse(result, "<generated>");
    } catch (const PromptfileError& error) {
        fuzz::fail("the composed text does not parse: " + error.message());
    }
    fuzz::check(document.id == kId, "the id is kept");
    fuzz::check(document.confidentiality == options.confidentiality, "the confidentiality is kept");
    fuzz::check(document.updatedAt == options.updatedAt, "the time stamp is kept");

    // The draft (made only for a non-empty prompt) is returned only when putting the
    // literals back gives the prompt; any other text is the safe fallback.
    const std::string body = text::trim(prompt);
    bool preserved = false;
    if (!body.empty()) {
        const scaffold::ScaffoldDraft draft = scaffold::composeDraft(body, plan, options);
        if (result == draft.content) {
            std::string restored = document.body;
            for (const scaffold::AppliedSubstitution& substitution : draft.substitutions) {
                restored = text::replacingAll(restored, substitution.placeholder, substitution.literal);
            }
            preserved = text::canonicalEquals(restored, body);
        }
    }
    if (!preserved) {
        fuzz::check(result == scaffold::buildSafeFallback(body, plan, options), "the text is the draft or the safe fallback");
        fuzz::check(result.ends_with("\n---\n\n" + body), "the fallback ends with the prompt unchanged");
    }
    return 0;
}
