#pragma once

#include "cli/Options.hpp"
#include "veltokit/providers/ConfiguredProvider.hpp"

namespace velto::cli {

// Builds the provider of `run` and `test` from the command line and the environment (read
// at each call), with the model, temperature and token limit as its request options. A
// variable counts when it is set, even to the empty text; nothing is trimmed.
//
// Name: --provider, else VELTO_PROVIDER, else "openai"; lower-cased. "openai" is OpenAI;
// "apple", "apple-intelligence" and "foundation" the on-device model; "auto" the on-device
// model when it can be used now, else OpenAI. Anything else is a ValidationError.
//
// OpenAI: key from --api-key, else VELTO_OPENAI_API_KEY, else OPENAI_API_KEY (the first
// present decides; absent or empty is LLMProviderError::missingAPIKey, checked first; one
// holding a line break or another control character is LLMProviderError::apiError naming
// the option or variable it came from, never the key);
// model from --model, else VELTO_OPENAI_MODEL, else "gpt-4o-mini"; service root from
// --base-url, else VELTO_OPENAI_BASE_URL, else the public one. A given root that is not an
// http or https URL with a host is a ValidationError: the key is never sent to a root the
// user did not name.
//
// On-device: a ValidationError where the operating system has no such model; model from
// --model, else "apple-intelligence".
ConfiguredProvider makeProvider(const ProviderOptions& options);

}  // namespace velto::cli
