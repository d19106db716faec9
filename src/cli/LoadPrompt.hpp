#pragma once

#include <string>

#include "veltokit/Workspace.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto::cli {

// Finds a prompt through the workspace index and parses its file. The stored index is used
// as it is (built and written only when missing); the first entry whose id equals `id`
// exactly (case-sensitive, untrimmed) wins. Its path is resolved against the workspace and
// becomes the document's `filePath`.
//
// Throws ValidationError "Prompt not found in index. Run 'velto reindex' first." when no
// entry matches. An entry the workspace no longer bears out, its file gone or holding
// another id now, is an error led by PromptIndex::staleIndexMessage: a prompt never runs
// under an id it does not hold. The other errors of the index and the file read pass on
// unchanged, and those of the parser name the entry's path ("<path>: <error>").
PromptDocument loadPrompt(const std::string& id, const Workspace& workspace);

}  // namespace velto::cli
