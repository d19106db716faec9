#include "cli/LoadPrompt.hpp"

#include "cli/CommandErrors.hpp"
#include "veltokit/indexing/Indexer.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto::cli {

PromptDocument loadPrompt(const std::string& id, const Workspace& workspace) {
    const PromptIndex index = Indexer(workspace).ensureIndex();
    for (const PromptIndexEntry& entry : index.prompts) {
        if (entry.id == id) {
            try {
                return PromptfileParser().parseAt(workspace.resolvePath(entry.path));
            } catch (const PromptfileError& error) {
                // The parser knows the text, not where it lies; a read error names the file.
                throw error.inFile(entry.path);
            }
        }
    }
    throw ValidationError("Prompt not found in index. Run 'velto reindex' first.");
}

}  // namespace velto::cli
