#pragma once

// The JSON form of a run's records: the run history's lines and `velto run --json`.
// Include this where JSON is read or written.

#include <string>
#include <string_view>

#include "veltokit/foundation/Json.hpp"
#include "veltokit/run/PromptRunResult.hpp"
#include "veltokit/run/RunRecord.hpp"

namespace velto::json {

// All seven keys, always, and "cut" when the reply was cut short; "timestamp" in UTC with
// whole seconds. Never fails: text that is not valid UTF-8 (an input taken from the command
// line) is written with U+FFFD.
Json toJson(const RunRecord& record);
// The text of a record's file, write(toJson(record), Style::pretty), with `output` in place of
// record.output: a run's output, which may be megabytes, is written from where it is rather
// than copied into the record and into its JSON value first.
std::string writeRecord(const RunRecord& record, std::string_view output);
// Every key but "cut" required; "timestamp" must be an internet date-time.
template <>
RunRecord fromJson<RunRecord>(const Json& value, const std::string& path);

// Camel-case keys; "usage" only when present ({} when present but empty), "cut" likewise.
Json toJson(const PromptRunResult& result);
// Every key but "usage" and "cut" required.
template <>
PromptRunResult fromJson<PromptRunResult>(const Json& value, const std::string& path);

}  // namespace velto::json
