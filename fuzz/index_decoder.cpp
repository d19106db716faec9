// The workspace index file, cache/index.v1.json, as a crash, another tool or a copied
// folder may leave it. It is either refused with a DecodeError or gives an index whose
// written form reads back as the same index; rewritten entry by entry (as list --json
// does) it gives that written form or leaves the text to the general road. The general road
// builds only what an index holds, and decodes as the whole value would.

#include "FuzzSupport.hpp"
#include "ShapedDecoding.hpp"

#include "veltokit/indexing/PromptIndex.hpp"
#include "veltokit/indexing/PromptIndexCodec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velto;
    const std::string_view text = fuzz::asText(data, size);
    fuzz::checkShapedDecoding(text, json::promptIndexShape(),
                              [](const json::Json& value) { return json::fromJson<PromptIndex>(value); });
    const std::optional<std::string> rewritten = index_codec::reencode(text, json::Style::pretty);
    PromptIndex index;
    try {
        index = PromptIndex::decode(text);
    } catch (const json::DecodeError&) {
        fuzz::check(!rewritten, "a text the decoder refuses is not rewritten");
        return 0;
    }
    std::string encoded;
    try {
        encoded = index.encode();
    } catch (const json::EncodeError& error) {
        fuzz::fail(error.message());
    }
    PromptIndex reread;
    try {
        reread = PromptIndex::decode(encoded);
    } catch (const json::DecodeError& error) {
        fuzz::fail(error.message());
    }
    // Fractions of a second are dropped on writing, so compare what is written.
    fuzz::check(reread.encode() == encoded, "a written index reads back as the same index");
    fuzz::check(!rewritten || *rewritten == encoded, "a rewritten index is the written index");
    return 0;
}
