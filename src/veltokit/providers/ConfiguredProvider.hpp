#pragma once

// A provider ready for a run, as the command line builds it from its options and the
// environment and the application from its provider settings.

#include <memory>

#include "veltokit/providers/LLMProvider.hpp"

namespace velto {

// The provider with the request options each call to it is made with.
struct ConfiguredProvider {
    std::shared_ptr<const LLMProvider> provider;
    LLMRequestOptions options;
};

}  // namespace velto
