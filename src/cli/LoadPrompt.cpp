#include "cli/LoadPrompt.hpp"

#include <cerrno>
#include <stdexcept>

#include "cli/CommandErrors.hpp"
#include "veltokit/foundation/Error.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/indexing/Indexer.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto::cli {

PromptDocument loadPrompt(const std::string& id, const Workspace& workspace) {
    const PromptIndex index = Indexer(workspace).ensureIndex();
    for (const PromptIndexEntry& entry : index.prompts) {
        if (entry.id != id) continue;
        PromptDocument document;
        try {
            document = PromptfileParser().parseAt(workspace.resolvePath(entry.path));
        } catch (const PromptfileError& error) {
            // The parser knows the text, not where it lies; a read error names the file.
            throw error.inFile(entry.path);
        } catch (const PlatformError& error) {
            // Moved or removed since the index was built.
            if (error.code() != ENOENT && error.code() != ENOTDIR) throw;
            throw PlatformError(std::string(PromptIndex::staleIndexMessage) + ": " + error.what(), error.code(),
                                error.path());
        }
        // The file there holds another prompt now (its id edited, or another file moved into
        // its place): running it would run a prompt under an id it does not hold.
        if (document.id != id) {
            throw std::runtime_error(std::string(PromptIndex::staleIndexMessage) + ": '" + entry.path +
                                     "' holds prompt '" + text::abbreviated(document.id) + "' now, not '" +
                                     text::abbreviated(id) + "'");
        }
        return document;
    }
    throw ValidationError("Prompt not found in index. Run 'velto reindex' first.");
}

}  // namespace velto::cli
