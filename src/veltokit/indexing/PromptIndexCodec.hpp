#pragma once

// The fast road between a PromptIndex and its JSON text. `velto list --json` and every
// index build read or write the whole index, so these skip the general JSON values:
// the writer produces exactly the bytes of json::write(index.toJson(), style); the reader
// takes the plain form such files have (the index's own keys, each once, strings,
// booleans, integers, no null) and builds exactly what PromptIndex::fromJson builds.
// Anything else (a text that is not UTF-8, an unknown key, a wrong type, a syntax
// error) gives nothing, and the caller takes the general road, which then reports the
// problem as it always does.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/foundation/Json.hpp"
#include "veltokit/indexing/PromptIndex.hpp"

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

std::optional<PromptIndex> decode(std::string_view text);

// The bytes of encode(*decode(text), style), without holding the entries: each is written
// as soon as it is read. Nothing when decode() gives nothing, or when the entries come
// before the date.
std::optional<std::string> reencode(std::string_view text, json::Style style);

}  // namespace velto::index_codec
