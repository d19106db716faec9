#pragma once

// The JSON form of the workspace index, on two roads. The general one goes through JSON
// values (json::toJson, json::fromJson). `velto list --json` and every index build read or
// write the whole index, so the fast one (index_codec) skips the general JSON values: its
// writer produces exactly the bytes of json::write(json::toJson(index), style); its reader
// takes the plain form such files have (the index's own keys, each once, strings,
// booleans, integers, no null; other keys are checked and passed) and builds exactly what
// json::fromJson<PromptIndex> builds, counting it against a charge as a parse does. Anything
// else (a text that is not UTF-8, a wrong type, a syntax error) gives nothing, and the caller
// takes the general road, which then reports the problem.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/foundation/Json.hpp"
#include "veltokit/indexing/PromptIndex.hpp"

namespace velto::json {

// Absent optionals are omitted; updated_at in whole seconds.
Json toJson(const PromptIndexEntry& entry);
// Strict: every required key present and of its type, confidentiality one of
// "low", "medium", "high", dates ISO 8601 date-times. Unknown keys are ignored.
// Throws DecodeError.
template <>
PromptIndexEntry fromJson<PromptIndexEntry>(const Json& value, const std::string& path);

// What fromJson<PromptIndexEntry> reads of an entry.
const Shape& promptIndexEntryShape();

Json toJson(const PromptIndex& index);
// Any integer version is accepted here; callers that need version 1 check it.
template <>
PromptIndex fromJson<PromptIndex>(const Json& value, const std::string& path);
// What fromJson<PromptIndex> reads of an index.
const Shape& promptIndexShape();

}  // namespace velto::json

namespace velto::index_codec {

std::optional<std::string> encode(const PromptIndex& index, json::Style style);

// One entry as encode() writes it inside the index (indented for its place there), so
// that entries encoded apart and put around by assemble() give encode()'s bytes.
std::optional<std::string> encodeEntry(const PromptIndexEntry& entry, json::Style style);

// The index around entries from encodeEntry(), as pieces that, written one after another,
// are the bytes encode() gives. The pieces refer to `entries` and to `frame`, which
// receives the text around them.
std::vector<std::string_view> assemble(Instant generatedAt, std::int64_t version,
                                       const std::vector<std::string_view>& entries, json::Style style,
                                       std::string& frame);

// What reading an index of `textSize` bytes may build: PromptIndex::maxBuilt(textSize), past
// which it fails (PromptIndex::decode then calls it damaged).
json::MemoryCharge readingCharge(std::size_t textSize);

std::optional<PromptIndex> decode(std::string_view text, const json::MemoryCharge& charge = {});

// `error` led by PromptIndex::damagedIndexMessage.
json::DecodeError damaged(const json::DecodeError& error);

// The bytes of encode(*decode(text), style), without holding the entries: each is written
// as soon as it is read. Nothing when decode() gives nothing, or when the entries come
// before the date. `version`, when given, receives the index's version.
std::optional<std::string> reencode(std::string_view text, json::Style style, const json::MemoryCharge& charge = {},
                                    std::int64_t* version = nullptr);

}  // namespace velto::index_codec
