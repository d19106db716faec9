/*
 * Maps `pretty` to a json::write style and prints the encoded text as one line of standard output.
 */
#include "cli/JsonOutput.hpp"

#include "cli/Output.hpp"

namespace velto::cli {

std::string encodeJson(const json::Json& document, bool pretty) {
    return json::write(document, pretty ? json::Style::pretty : json::Style::compact);
}

void printJson(const json::Json& document, bool pretty) { printLine(encodeJson(document, pretty)); }

}  // namespace velto::cli
