/*
 * Builds the model's half of creating a Promptfile: a system message, a JSON schema and a user
 * message assembled from the library's input-type and pulse-mode tables, then the request loop,
 * the reply cleaning, the plan decoding and the composer call. generateVeltoFile drives the path
 * in order: make the provider, trim the texts, requestScaffoldPlan, composeVeltoFile. Within a
 * request, each reply goes through cleanModelReply and then decodeScaffoldPlan, which tries the
 * whole text before extractFirstJSONObject. The schema and the shape text are built once, on first
 * use, and shared by every later call.
 */
#include "app/model/newprompt/ScaffoldPlanRequest.hpp"

#include <array>
#include <chrono>
#include <utility>
#include <vector>

#include "veltokit/foundation/Json.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/foundation/Uuid.hpp"
#include "veltokit/generation/PromptScaffoldComposer.hpp"
#include "veltokit/generation/PromptScaffoldPlanCodec.hpp"
#include "veltokit/models/InputDefinition.hpp"
#include "veltokit/models/PulseMode.hpp"

namespace velto::app::newprompt {

// Sent unchanged as the system message of every attempt; only the user message differs between the
// first attempt and the retry.
const std::string_view scaffoldSystemMessage = R"TEXT(You extract prompt-variable candidates for Velto.

Rules:
- Return JSON only. No markdown, no prose.
- Preserve-first extraction: only propose variables for concrete literals already present in the raw prompt.
- Never invent values not found in the raw prompt.
- Prefer 0-2 variables for instruction-heavy prompts.
- For each variable, include the exact literal text from the prompt.
- Use replacement `first` by default unless replacing every repeated occurrence is clearly intended.
- Keep metadata minimal-safe. Avoid speculative fields.)TEXT";

namespace {

// The names of the input types and the pulse modes, as their tables give them.
std::vector<std::string_view> inputTypeNames() {
    // Taken in the table's order, so the schema's enum and the shape text list the types in that
    // same order.
    std::vector<std::string_view> names;
    for (const auto& [type, raw] : inputTypeRawValues) names.push_back(raw);
    return names;
}

std::vector<std::string_view> pulseModeNames() {
    std::vector<std::string_view> names;
    // Display names, not raw values, are what the schema's pulse_mode enum and the shape text
    // offer.
    for (PulseMode mode : pulse_mode::allCases) names.push_back(pulse_mode::displayName(mode));
    return names;
}

// "a|b" with the separator "|"; "\"a\", \"b\"" quoted with ", ", for a JSON array.
std::string joined(const std::vector<std::string_view>& names, std::string_view separator, bool quoted = false) {
    // Example: {"a", "b"} with ", " and quoted gives "a", "b" each in quotes; an empty list gives
    // an empty string.
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += separator;
        if (quoted) text += '"';
        text += names[i];
        if (quoted) text += '"';
    }
    return text;
}

}  // namespace

const std::string& scaffoldPlanSchema() {
    // A function-local static, so the concatenation runs once, on the first call, and every later
    // call returns the same string, with both enums spliced in from the tables at that moment.
    static const std::string schema = R"TEXT({
  "type": "object",
  "additionalProperties": false,
  "properties": {
    "title": { "type": "string" },
    "goal": { "type": "string" },
    "pulse_mode": {
      "type": "string",
      "enum": [)TEXT" + joined(pulseModeNames(), ", ", true) + R"TEXT(]
    },
    "pulse_vibe": { "type": "string" },
    "tags": {
      "type": "array",
      "items": { "type": "string" }
    },
    "variables": {
      "type": "array",
      "items": {
        "type": "object",
        "additionalProperties": false,
        "properties": {
          "name": { "type": "string" },
          "literal": { "type": "string" },
          "type": { "type": "string", "enum": [)TEXT" + joined(inputTypeNames(), ", ", true) + R"TEXT(] },
          "required": { "type": "boolean" },
          "replacement": { "type": "string", "enum": ["first", "all"] },
          "description": { "type": "string" }
        },
        "required": ["name", "literal"]
      }
    }
  },
  "required": ["variables"]
})TEXT";
    return schema;
}

namespace {

// From the line feed that ends the retry line through the empty line before the title.
const std::string& shapeAndConstraints() {
    // Also built once. It begins with a line feed, so on the first attempt the user message opens
    // with an empty line, and on a retry that line feed ends kRetryLine's line; its closing empty
    // line parts it from the title line.
    static const std::string text = R"TEXT(
Return one JSON object matching this schema:
{
  "title": "optional string",
  "goal": "optional string",
  "pulse_mode": "optional one of )TEXT" + joined(pulseModeNames(), "|") + R"TEXT(",
  "pulse_vibe": "optional kebab-case slug",
  "tags": ["optional", "short", "tags"],
  "variables": [
    {
      "name": "snake_case",
      "literal": "exact text from prompt",
      "type": ")TEXT" + joined(inputTypeNames(), "|") + R"TEXT(",
      "required": false,
      "replacement": "first|all",
      "description": "optional short description"
    }
  ]
}

Constraints:
- If uncertain, use an empty variables array.
- If variables is empty, still provide a concise goal and 2-4 tags.
- Do not include fields outside the schema.
- literals must be exact substrings copied from raw prompt.
- Keep goal and tags conservative.

)TEXT";
    return text;
}

constexpr std::string_view kRetryLine = "IMPORTANT: previous output was invalid. Respond with valid JSON only.";
constexpr std::string_view kFence = "```";

// Matched as substrings of the lower-cased error text, so they are written in lower case; "HTTP
// 400: Unsupported parameter" matches through "unsupported".
constexpr std::array<std::string_view, 4> kFormatComplaints{"response_format", "json_schema", "unsupported",
                                                            "invalid format"};

std::optional<PromptScaffoldPlan> decodePlan(std::string_view text) {
    try {
        // Parses under the plan's shape, then converts; any std::exception from either step means
        // no plan, while anything else thrown is not caught here.
        return json::fromJson<PromptScaffoldPlan>(json::parse(text, json::promptScaffoldPlanShape()));
    } catch (const std::exception&) {
        return std::nullopt;  // not JSON, or not a plan
    }
}

}  // namespace

std::string buildExtractionUserPrompt(std::string_view rawPrompt, std::string_view titleHint, int retryAttempt) {
    std::string message;
    // Only retryAttempt 1 and later carry the retry line; no separator is added, as the shape text
    // starts with its own line feed.
    if (retryAttempt >= 1) message += kRetryLine;
    message += shapeAndConstraints();
    if (titleHint.empty()) {
        message += "No explicit title hint was provided.";
    } else {
        message += "Use this title hint when relevant: \"";
        message += titleHint;
        message += "\".";
    }
    // The prompt goes last and untouched, so nothing follows it, not even a line feed.
    message += "\n\nRaw prompt:\n";
    message += rawPrompt;
    return message;
}

bool shouldDisableResponseFormat(const std::exception& error) {
    const std::string description = text::lowercased(error.what());
    for (std::string_view complaint : kFormatComplaints) {
        if (description.find(complaint) != std::string::npos) return true;
    }
    return false;
}

std::string cleanModelReply(std::string_view content) {
    std::string cleaned = text::trim(content);
    // Whole characters: a fence whose last backtick carries a combining mark is no fence.
    if (text::graphemePrefix(cleaned, 3) == kFence) {
        // With a line feed the whole first line goes, language tag included: "```json\n{}\n```"
        // becomes "{}\n```". Without one the opening fence stays, so "```{}" is kept as it is.
        if (const auto lineFeed = cleaned.find('\n'); lineFeed != std::string::npos) cleaned.erase(0, lineFeed + 1);
    }
    // Checked on bytes, unlike the opening; "{}\n```" becomes "{}\n" and then "{}" after the trim,
    // and a reply that is just "```" ends empty.
    if (cleaned.ends_with(kFence)) cleaned.erase(cleaned.size() - kFence.size());
    text::trimInPlace(cleaned);
    return cleaned;
}

std::optional<std::string> extractFirstJSONObject(std::string_view text) {
    // depth counts open braces outside strings; start holds the byte offset of the candidate's
    // opening brace, which offset tracks by summing character sizes.
    int depth = 0;
    std::optional<std::size_t> start;
    bool inString = false;
    bool escaped = false;
    std::size_t offset = 0;
    std::optional<std::string> found;
    // Whole characters, so a quote or brace carrying a combining mark is neither; walked in
    // place, as the reply may be megabytes.
    text::forEachGrapheme(text, [&](std::string_view character) {
        const std::size_t position = offset;
        offset += character.size();
        if (inString) {
            // The character after a backslash is skipped whatever it is, so an escaped quote
            // inside a string does not end it.
            if (escaped) {
                escaped = false;
            } else if (character == "\\") {
                escaped = true;
            } else if (character == "\"") {
                inString = false;
            }
            return true;
        }
        // Outside strings only quotes and braces matter; a backslash there has no effect.
        if (character == "\"") {
            inString = true;
        } else if (character == "{") {
            // Only a brace at depth zero opens a candidate; after a stray closing brace the depth
            // is negative, so a later "{" only brings it back to zero without setting start.
            if (depth == 0) start = position;
            ++depth;
        } else if (character == "}") {
            --depth;
            if (depth == 0 && start) {
                // Copies from the opening brace through this closing one; returning false stops
                // the walk, so the rest of the reply is never visited. Example: "ok {"a":"}"}
                // more" yields {"a":"}"}.
                found = std::string(text.substr(*start, offset - *start));
                return false;
            }
        }
        return true;
    });
    // Empty when the text holds no brace or ends with its object still open.
    return found;
}

std::optional<PromptScaffoldPlan> decodeScaffoldPlan(std::string_view cleanedReply) {
    // A reply that is exactly a plan decodes here and never goes through the brace walk.
    if (auto plan = decodePlan(cleanedReply)) return plan;
    // Only the first object is tried: when it is not a plan, later objects are not searched.
    if (const auto object = extractFirstJSONObject(cleanedReply)) return decodePlan(*object);
    return std::nullopt;
}

std::optional<PromptScaffoldPlan> requestScaffoldPlan(const ScaffoldProvider& chosen, std::string_view prompt,
                                                      std::string_view hint, std::stop_token cancellation) {
    // Starts as the strict schema format; once reset it stays off for the remaining attempt.
    std::optional<LLMResponseFormat> format =
        LLMResponseFormat::jsonSchema(std::string(scaffoldPlanSchemaName), scaffoldPlanSchema(), true);
    std::optional<PromptScaffoldPlan> plan;
    // Attempts 0 and 1 at most; the loop stops as soon as one yields a plan.
    for (int attempt = 0; attempt < 2 && !plan; ++attempt) {
        const std::vector<LLMMessage> messages{
            {LLMMessage::Role::system, std::string(scaffoldSystemMessage)},
            {LLMMessage::Role::user, buildExtractionUserPrompt(prompt, hint, attempt)},
        };
        // Rebuilt each attempt, so a format reset after the first failure is left out of the
        // second; the token limit is 1200 when the factory sets none.
        const LLMRequestOptions options{chosen.options.model, scaffoldTemperature,
                                        chosen.options.maxTokens.value_or(defaultScaffoldMaxTokens), format};
        LLMResponse response;
        // A failing model is never reported: the attempt just counts as failed, and only
        // the failure's wording decides whether the retry still asks for the format.
        try {
            response = chosen.provider->run(messages, options, cancellation);
        } catch (const std::exception& error) {
            // Stopped (Velto quits): no Promptfile made of the fallbacks.
            if (cancellation.stop_requested()) throw;
            // The wording counts only when this attempt actually sent a format.
            if (options.responseFormat && shouldDisableResponseFormat(error)) format.reset();
            continue;
        } catch (...) {
            if (cancellation.stop_requested()) throw;
            continue;
        }
        // A plan the provider cut short is no plan, even when what came happens to decode.
        if (response.cut) continue;
        // A reply with no plan leaves plan empty, so after attempt 0 the loop asks again with the
        // retry line.
        plan = decodeScaffoldPlan(cleanModelReply(response.content));
    }
    return plan;
}

std::string composeVeltoFile(std::string_view prompt, std::string_view hint,
                             const std::optional<PromptScaffoldPlan>& plan, Confidentiality confidentiality) {
    // A fresh UUID and the current instant are taken on every call, so two calls on the same input
    // give different texts; an empty hint passes as no hint.
    const PromptScaffoldComposerOptions options(makeUuid(), confidentiality, currentInstant(),
                                                hint.empty() ? std::nullopt : std::optional<std::string>(hint),
                                                6, true, true, 4);
    return PromptScaffoldComposer().compose(prompt, plan, options);
}

std::string generateVeltoFile(const ScaffoldProviderMaker& makeProvider, std::string_view rawPrompt,
                              std::string_view titleHint, const std::function<Confidentiality()>& confidentiality,
                              std::stop_token cancellation) {
    // Made first, so a factory error leaves before any trimming or request.
    const ScaffoldProvider chosen = makeProvider();
    const std::string prompt = text::trim(rawPrompt);
    const std::string hint = text::trim(titleHint);
    const std::optional<PromptScaffoldPlan> plan = requestScaffoldPlan(chosen, prompt, hint, cancellation);
    // confidentiality() is read only here, after the model has answered, so a change made while
    // waiting is the one composed.
    return composeVeltoFile(prompt, hint, plan, confidentiality());
}

}  // namespace velto::app::newprompt
