#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/model/palette/PaletteCommands.hpp"
#include "app/model/palette/PaletteInteractionModel.hpp"

namespace velto::app {
namespace {

// Each command as the surfaces show it: "title|footer|key|toolbar group|context group|
// menu title|window key|request".
std::string describe(const PaletteCommandInfo& info) {
    return std::string(info.title) + "|" + std::string(info.footerTitle) + "|" + info.key.text() + "|" +
           std::to_string(static_cast<int>(info.toolbarGroup)) + "|" + std::to_string(info.contextMenuGroup) + "|" +
           std::string(info.menuTitle) + "|" + info.windowKey.text() + "|" + std::string(info.request);
}

TEST(PaletteCommandTable, EveryCommandOnceWithWhatEachSurfaceShows) {
    std::vector<std::string> rows;
    std::set<PaletteCommand> ids;
    for (const PaletteCommandInfo& info : paletteCommands()) {
        rows.push_back(describe(info));
        EXPECT_TRUE(ids.insert(info.id).second) << info.title;
        EXPECT_EQ(&paletteCommand(info.id), &info) << info.title;
        EXPECT_FALSE(info.icon.empty()) << info.title;
        EXPECT_TRUE(info.fallbackIcon.starts_with("SP_")) << info.title;
    }
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "Run|Run|Enter|1|1|Run Selected Prompt||velto.requestRunSelectedPrompt",
                        "Copy|Copy|Ctrl+C|1|1|Copy Selected Prompt||velto.requestCopySelectedPrompt",
                        "Edit|Edit|Ctrl+E|1|1|Edit Selected Prompt||velto.requestEditSelectedPrompt",
                        "Share...|||0|2|||",
                        "New Prompt|New|Ctrl+N|2|0|New Prompt|Ctrl+Alt+Shift+N|velto.requestNewPrompt",
                        "Reload|Reload|Ctrl+R|2|0|Reload Prompts|Ctrl+Alt+Shift+R|",
                        "Settings|||3|0|Settings...|Ctrl+,|",
                        "Support|||3|0|Support...|Ctrl+?|",
                    }));
    // Only Settings... shows its window key in the tray menu; only Ctrl+C gives way to a
    // text field's selection.
    for (const PaletteCommandInfo& info : paletteCommands()) {
        EXPECT_EQ(info.trayShowsWindowKey, info.id == PaletteCommand::settings) << info.title;
        EXPECT_EQ(info.keyYieldsToSelectedText, info.id == PaletteCommand::copy) << info.title;
    }
}

TEST(PaletteCommandTable, EnabledRulesByPromptAndWorkspace) {
    struct Case {
        PaletteCommand command;
        // Enabled with neither, with a prompt only, with a workspace only.
        bool bare, withPrompt, withWorkspace;
    };
    using enum PaletteCommand;
    for (const Case& c : {Case{run, false, true, false}, Case{copy, false, true, false}, Case{edit, false, true, false},
                          Case{share, false, true, false}, Case{newPrompt, true, true, true},
                          Case{reload, false, false, true}, Case{settings, true, true, true},
                          Case{support, true, true, true}}) {
        const std::string title(paletteCommand(c.command).title);
        EXPECT_EQ(paletteCommandEnabled(c.command, false, false), c.bare) << title;
        EXPECT_EQ(paletteCommandEnabled(c.command, true, false), c.withPrompt) << title;
        EXPECT_EQ(paletteCommandEnabled(c.command, false, true), c.withWorkspace) << title;
        EXPECT_TRUE(paletteCommandEnabled(c.command, true, true)) << title;
    }
}

// The key handling reads the same table: each Ctrl+letter of a command stands for it, and a
// command without such a key has no letter.
TEST(PaletteCommandTable, EachCtrlLetterKeyStandsForItsCommand) {
    std::vector<std::string> letters;
    for (const PaletteCommandInfo& info : paletteCommands()) {
        if (!info.key.isCtrlLetter()) continue;
        letters.emplace_back(info.key.key);
        EXPECT_EQ(PaletteInteractionModel::keyboardAction(info.key.key, {.ctrl = true}), info.id) << info.title;
    }
    EXPECT_EQ(letters, (std::vector<std::string>{"C", "E", "N", "R"}));
    EXPECT_EQ(paletteShortcutText(PaletteCommand::run), "Enter");
    EXPECT_EQ(paletteShortcutText(PaletteCommand::settings), "");
}

}  // namespace
}  // namespace velto::app
