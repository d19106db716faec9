// The workspace index file, cache/index.v1.json, as a crash, another tool or a copied
// folder may leave it. It is either refused with a DecodeError or gives an index whose
// written form reads back as the same index.

#include "FuzzSupport.hpp"

#include "veltokit/indexing/PromptIndex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velto;
    PromptIndex index;
    try {
        index = PromptIndex::decode(fuzz::asText(data, size));
    } catch (const json::DecodeError&) {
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
    return 0;
}
