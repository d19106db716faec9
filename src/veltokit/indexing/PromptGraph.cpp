/*
 * Lower-cases trimmed mode text to group items by pulse mode.
 */
#include "veltokit/indexing/PromptGraph.hpp"

namespace velto::prompt_graph {

std::string normalize(std::string_view mode) {
    return text::lowercased(text::trim(mode));
}

}  // namespace velto::prompt_graph
