#pragma once

// The tool's JSON documents, apart from Output.hpp so that a command printing only text
// does not parse the JSON library.

#include <string>

#include "veltokit/foundation/Json.hpp"

namespace velto::cli {

// Encodes one JSON document: keys sorted at every level, "/" as "\/", one line unless
// `pretty`. Text that is not UTF-8 and non-finite numbers make it fail (json::EncodeError);
// nothing is ever replaced by "{}".
std::string encodeJson(const json::Json& document, bool pretty);

// Encodes the document completely, then prints it as one line of primary output; a
// document that fails to encode prints nothing.
void printJson(const json::Json& document, bool pretty);

}  // namespace velto::cli
