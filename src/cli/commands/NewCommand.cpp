/*
 * Writes a new Promptfile into the workspace. The workspace folder is created first, then the mode
 * is checked and the vibe derived. PromptfileTemplate::createPromptfile then receives the mode's
 * display name, the optional header fields and tags, the target file name, and always
 * Confidentiality::low. Errors the template reports become ValidationError (status 64); any other
 * failure passes on with status 1.
 */
#include <CLI/CLI.hpp>

#include "cli/CommandErrors.hpp"
#include "cli/Options.hpp"
#include "cli/Output.hpp"
#include "cli/commands/Commands.hpp"
#include "veltokit/PromptfileTemplate.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/models/PulseMode.hpp"

namespace velto::cli {
namespace {

// velto new <title> --mode <mode> ...: writes a new Promptfile into the workspace.
class NewCommand final : public Command {
public:
    explicit NewCommand(CLI::App& app) {
        addArgument(app, "title", title_, "Title for the new prompt");
        // The parser only ensures --mode is present. Blank text still gets through and is rejected
        // in run().
        addRequiredTextOption(app, "--mode", mode_, "Pulse mode (required)");
        addTextOption(app, "--vibe", vibe_, "Pulse vibe (optional; defaults to a slug of the title)");
        addTextOption(app, "--author", author_, "Optional author attribution for the prompt header");
        addTextOption(app, "--goal", goal_, "Optional goal/description");
        addListOption(app, "--tag", tag_, "Tags (space-separated)");
        addTextOption(app, "--file", file_, "File name, not a path (defaults to <slug>.velto.md)");
        addFlag(app, "--overwrite", overwrite_, "Overwrite existing file");
        addWorkspaceOptions(app, workspace_);
    }

    void run() override {
        const Workspace workspace = Workspace::resolve(workspace_.workspace);
        // The folder comes first: it stays even when a check below fails.
        files::createDirectories(workspace.rootURL());

        // Trimming lets "  x  " parse as "x"; an all-blank mode becomes empty and fails the check
        // below.
        const std::string mode = text::trim(mode_);
        if (mode.empty()) {
            throw ValidationError("Pulse mode is required.");
        }
        const auto pulseMode = pulse_mode::parse(mode);
        if (!pulseMode) {
            throw ValidationError("Invalid pulse mode '" + mode + "'. Use one of: " +
                                  pulse_mode::expectedDescription());
        }
        // A --vibe holding only white space counts as absent, so the vibe falls back to the
        // title's slug.
        const std::string vibe =
            vibe_ && !text::isBlank(*vibe_) ? text::trim(*vibe_) : PromptfileTemplate::slugify(title_);

        std::filesystem::path created;
        try {
            // The parsed mode's display name is written, not the text as typed, so differently
            // typed spellings of one mode are stored the same way.
            created = PromptfileTemplate::createPromptfile(title_, std::string(pulse_mode::displayName(*pulseMode)),
                                                           vibe, author_, goal_, tag_, file_, workspace.rootURL(),
                                                           Confidentiality::low, overwrite_);
        } catch (const PromptfileTemplateError& error) {
            // Turning the template's error into a ValidationError makes runTool show the usage and
            // exit with 64.
            throw ValidationError(error.what());
        }
        // The created path is escaped because it comes from the title, the --file option and the
        // workspace.
        printLine("Created " + text::terminalSafe(created.string()));
    }

private:
    // The title is kept untrimmed and used both for the slug and for the template.
    std::string title_;
    std::string mode_;
    std::optional<std::string> vibe_;
    std::optional<std::string> author_;
    std::optional<std::string> goal_;
    std::vector<std::string> tag_;
    std::optional<std::string> file_;
    bool overwrite_ = false;
    WorkspaceOptions workspace_;
};

}  // namespace

std::unique_ptr<Command> makeNewCommand(CLI::App& app) { return std::make_unique<NewCommand>(app); }

}  // namespace velto::cli
