// A reply of the Ollama service, success or error status, as a hostile or broken
// server might send it.

#include "ProviderFuzzing.hpp"

#include "veltokit/providers/OllamaProvider.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velto;
    fuzz::runAgainstReply(fuzz::asText(data, size), [](const std::shared_ptr<HttpClient>& client) {
        return OllamaProvider(OllamaProvider::defaultBaseURL(), client);
    });
    return 0;
}
