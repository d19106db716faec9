#pragma once

// Turning a pasted prompt into Promptfile text with a model's help: ask the model for a
// scaffold plan (one JSON object under a strict schema), at most twice, and hand the plan,
// or none, to the library's composer. A model that fails or answers badly never stops the
// creation; only a provider that cannot be built does. No Qt in here.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/model/ProviderSettings.hpp"
#include "veltokit/generation/PromptScaffoldPlan.hpp"
#include "veltokit/models/PromptDocument.hpp"
#include "veltokit/providers/LLMProvider.hpp"

namespace velto::app::newprompt {

// The provider a creation talks to and the request options its factory chose (only the
// model name, and a token limit when the factory sets one, are taken from them).
using ScaffoldProvider = ConfiguredProvider;

// Builds the provider from the settings, or throws the factory's error (a missing key, an
// unusable Ollama address...). Called once per creation, before any request.
using ScaffoldProviderMaker = std::function<ScaffoldProvider()>;

inline constexpr std::string_view scaffoldPlanSchemaName = "prompt_scaffold_plan";
inline constexpr std::int64_t defaultScaffoldMaxTokens = 1200;
inline constexpr double scaffoldTemperature = 0.1;

// The extraction rules sent as the system message.
extern const std::string_view scaffoldSystemMessage;
// The JSON schema of a plan, sent as the strict response format.
const std::string& scaffoldPlanSchema();

// The user message: a retry line (an empty line on the first attempt, retryAttempt 0),
// the expected shape and constraints, the title line for the hint ("No explicit title
// hint was provided." when it is empty), "Raw prompt:" and the prompt, with no line feed
// after it. Both texts are used as given (the caller trims them).
std::string buildExtractionUserPrompt(std::string_view rawPrompt, std::string_view titleHint, int retryAttempt);

// True when the failure's description, lower-cased, names "response_format",
// "json_schema", "unsupported" or "invalid format": the next attempt then goes without a
// response format.
bool shouldDisableResponseFormat(const std::exception& error);

// A reply with code fences taken off: trimmed; a leading "```" line dropped (when the
// text has a line feed); a trailing "```" dropped; trimmed again.
std::string cleanModelReply(std::string_view content);

// The first complete top-level JSON object of `text`, walking whole characters. Braces
// inside JSON strings (with their escapes) do not count; a stray "}" before the object
// takes the depth below zero, after which no object is found.
std::optional<std::string> extractFirstJSONObject(std::string_view text);

// The plan in a cleaned reply: the whole text decoded strictly, else its first JSON
// object. None when neither decodes.
std::optional<PromptScaffoldPlan> decodeScaffoldPlan(std::string_view cleanedReply);

// The model's part of the step, on a thread that may wait on the server: asks `chosen` for a
// plan for the trimmed prompt and hint at most twice (a failed request only counts as a
// failed attempt, a reply without a plan too). None when neither attempt gave one. A stop
// request on `cancellation` ends the model's call, and throws that call's failure.
std::optional<PromptScaffoldPlan> requestScaffoldPlan(const ScaffoldProvider& chosen, std::string_view prompt,
                                                      std::string_view hint, std::stop_token cancellation = {});

// The composer's part, once the model has answered: the Promptfile text for the trimmed
// prompt and hint and the plan (or none), with a new upper-case UUID, this confidentiality,
// the current time, the hint when not empty, at most 6 variables, both fallbacks and 4 tags.
// Its time grows with the prompt and the plan: never run it in a server's turn.
std::string composeVeltoFile(std::string_view prompt, std::string_view hint,
                             const std::optional<PromptScaffoldPlan>& plan, Confidentiality confidentiality);

// The whole step on one thread. Builds the provider first (its error escapes, and nothing
// else has happened then); trims the prompt and the title hint; requests the plan; composes
// with the confidentiality as `confidentiality()` tells it when composing. Blocks for the
// model calls: run it off the UI thread (`confidentiality` is called on that thread). A stop
// request on `cancellation` ends the model's call, and the step with that call's failure:
// nothing is composed.
std::string generateVeltoFile(const ScaffoldProviderMaker& makeProvider, std::string_view rawPrompt,
                              std::string_view titleHint, const std::function<Confidentiality()>& confidentiality,
                              std::stop_token cancellation = {});

}  // namespace velto::app::newprompt
