#pragma once

// The JSON form of a Promptfile's records (`velto parse --json`, support packs, tests).
// Apart from the records so that a file using a PromptDocument does not parse the JSON
// library; include this where JSON is read or written.

#include <string>

#include "veltokit/foundation/Json.hpp"
#include "veltokit/models/AnyCodableValue.hpp"
#include "veltokit/models/InputDefinition.hpp"
#include "veltokit/models/PromptDocument.hpp"
#include "veltokit/models/TestCase.hpp"

namespace velto::json {

// The plain value, no wrapper. Doubles stay doubles; writing a non-finite one fails in
// json::write.
Json toJson(const AnyCodableValue& value);
// Reads null, bool, integer, floating number, string, array, object, in that order.
// Throws DecodeError typeMismatch "Unsupported value type" otherwise.
template <>
AnyCodableValue fromJson<AnyCodableValue>(const Json& value, const std::string& path);

// "type" and "required" always; the other four only when present.
Json toJson(const InputDefinition& definition);
// "type" (one of the six raw values, else dataCorrupted) and a boolean "required"
// are required; the other four may be missing or null.
template <>
InputDefinition fromJson<InputDefinition>(const Json& value, const std::string& path);

// Only the present keys; an empty assertion is {}.
Json toJson(const TestAssertion& assertion);
template <>
TestAssertion fromJson<TestAssertion>(const Json& value, const std::string& path);

// "name", "inputs" and "assert", always.
Json toJson(const TestCase& test);
template <>
TestCase fromJson<TestCase>(const Json& value, const std::string& path);

// Only the present keys; {} when none.
Json toJson(const OutputSpec& output);
template <>
OutputSpec fromJson<OutputSpec>(const Json& value, const std::string& path);

// Always-written keys always; absent optionals omitted; updated_at as ISO 8601 UTC
// with whole seconds. Writing fails (EncodeError) when a default is not finite.
Json toJson(const PromptDocument& document);
// Always-written keys are required; pulse_mode takes any text, confidentiality only
// its three raw values, updated_at an internet date-time. Throws DecodeError.
template <>
PromptDocument fromJson<PromptDocument>(const Json& value, const std::string& path);

}  // namespace velto::json
