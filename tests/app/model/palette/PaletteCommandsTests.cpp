/*
 * Tests the palette's command table and the rules that read it. One test pins what each surface
 * shows for every command. Others edit one row of a copy of the table and check that
 * paletteCommandsWellFormed, given the real reserved window keys, accepts or refuses the result.
 * The last two check which commands are enabled with or without a prompt and a workspace, and that
 * the palette's key handling maps each row's key to its command with exactly the row's modifiers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "app/model/palette/PaletteCommands.hpp"
#include "app/model/palette/PaletteInteractionModel.hpp"
#include "app/model/palette/PaletteModel.hpp"

namespace velto::app {
namespace {

// "group.order" for a place in a menu, for example group 1 and order 30 as "1.30"; an empty string
// when the command is not in that menu.
std::string place(const PaletteMenuPlace& place) {
    return place.inMenu() ? std::to_string(place.group) + "." + std::to_string(place.order) : "";
}

// Each command as the surfaces show it: "title|footer|key|toolbar group|context group|
// menu title|tray place|window place|window key|request", then who carries it out.
std::string describe(const PaletteCommandInfo& info) {
    // The toolbar group is cast to int to print its number; the final field says whether the row
    // runs the application's operation or the palette's.
    return std::string(info.title) + "|" + std::string(info.footerTitle) + "|" + info.key.text() + "|" +
           std::to_string(static_cast<int>(info.toolbarGroup)) + "|" + std::to_string(info.contextMenuGroup) + "|" +
           std::string(info.menuTitle) + "|" + place(info.trayMenu) + "|" + place(info.windowMenu) + "|" +
           info.windowKey.text() + "|" + std::string(info.request) + "|" + (info.appOperation ? "app" : "palette");
}

TEST(PaletteCommandTable, EveryCommandOnceWithWhatEachSurfaceShows) {
    std::vector<std::string> rows;
    // Inserting each id into a set catches any command listed twice.
    std::set<PaletteCommand> ids;
    for (const PaletteCommandInfo& info : paletteCommands()) {
        rows.push_back(describe(info));
        EXPECT_TRUE(ids.insert(info.id).second) << info.title;
        // paletteCommand(id) must hand back the very row in the table, checked by address, not an
        // equal copy.
        EXPECT_EQ(&paletteCommand(info.id), &info) << info.title;
        EXPECT_FALSE(info.icon.empty()) << info.title;
        EXPECT_TRUE(info.fallbackIcon.starts_with("SP_")) << info.title;
    }
    // Share has no footer, key, menu or request: toolbar group 0 and context group 2 only.
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "Run|Run|Enter|1|1|Run Selected Prompt|1.30|3.10||velto.requestRunSelectedPrompt|palette",
                        "Copy|Copy|Ctrl+C|1|1|Copy Selected Prompt|1.40|4.10||velto.requestCopySelectedPrompt|palette",
                        "Edit|Edit|Ctrl+E|1|1|Edit Selected Prompt|1.50|3.20||velto.requestEditSelectedPrompt|palette",
                        "Share...|||0|2||||||palette",
                        "New Prompt|New|Ctrl+N|2|0|New Prompt|1.20|1.20|Ctrl+Alt+Shift+N|velto.requestNewPrompt|palette",
                        "Reload|Reload|Ctrl+R|2|0|Reload Prompts|2.20|1.40|Ctrl+Alt+Shift+R||app",
                        "Settings|||3|0|Settings...|4.10|1.50|Ctrl+,||app",
                        "Support|||3|0|Support...|4.20|2.10|Ctrl+?||app",
                    }));
    // Only Settings... shows its window key in the tray menu, and only Ctrl+C gives way to a
    // text field's selection.
    for (const PaletteCommandInfo& info : paletteCommands()) {
        EXPECT_EQ(info.trayShowsWindowKey, info.id == PaletteCommand::settings) << info.title;
        EXPECT_EQ(info.keyYieldsToSelectedText, info.id == PaletteCommand::copy) << info.title;
    }
}

// The command table with the row of `id` changed.
std::vector<PaletteCommandInfo> tableWith(PaletteCommand id, const std::function<void(PaletteCommandInfo&)>& change) {
    // A copy of the table in which every row with `id` is changed, so each check below sees one
    // edited row against the real rest.
    std::vector<PaletteCommandInfo> table(paletteCommands().begin(), paletteCommands().end());
    for (PaletteCommandInfo& row : table) {
        if (row.id == id) change(row);
    }
    return table;
}

// The last number a command can have: past every command, however many are added.
constexpr auto lastNumber = static_cast<PaletteCommand>(std::numeric_limits<std::underlying_type_t<PaletteCommand>>::max());

bool wellFormed(std::span<const PaletteCommandInfo> table) {
    // The real reserved window keys, so any refusal comes from the edited row.
    return paletteCommandsWellFormed(table, reservedWindowKeys());
}

// The check the command table passes where it is written: a row the surfaces could not
// carry out, or a key the palette's key table would never match, is refused.
TEST(PaletteCommandTable, TheTableCheckRefusesWhatNoSurfaceCanCarryOut) {
    // A do-nothing operation, used to give a row the application's operation or to give it both
    // operations.
    const auto onApp = [](AppContext&) {};
    struct Case {
        const char* what;
        std::function<void(PaletteCommandInfo&)> change;
        bool accepted;
    };
    // Each change to Copy's row.
    const Case cases[] = {
        {"as it is", [](PaletteCommandInfo&) {}, true},
        {"a lower-case letter", [](PaletteCommandInfo& row) { row.key.key = "c"; }, true},
        {"a digit", [](PaletteCommandInfo& row) { row.key.key = "5"; }, true},
        {"no key", [](PaletteCommandInfo& row) { row.key = {}; }, true},
        {"the application's operation, no request",
         [&](PaletteCommandInfo& row) {
             row.paletteOperation = nullptr;
             row.appOperation = onApp;
             row.request = {};
         },
         true},
        {"Ctrl+Alt", [](PaletteCommandInfo& row) { row.key.alt = true; }, false},
        {"Ctrl+Shift", [](PaletteCommandInfo& row) { row.key.shift = true; }, false},
        {"no Ctrl", [](PaletteCommandInfo& row) { row.key.ctrl = false; }, false},
        {"punctuation", [](PaletteCommandInfo& row) { row.key.key = "?"; }, false},
        {"a named key", [](PaletteCommandInfo& row) { row.key.key = "F5"; }, false},
        {"Enter on another command than Run", [](PaletteCommandInfo& row) { row.key = {.key = "Enter"}; }, false},
        {"Edit's key in another case", [](PaletteCommandInfo& row) { row.key.key = "e"; }, false},
        {"no operation", [](PaletteCommandInfo& row) { row.paletteOperation = nullptr; }, false},
        {"two operations", [&](PaletteCommandInfo& row) { row.appOperation = onApp; }, false},
        {"a menu place without a request", [](PaletteCommandInfo& row) { row.request = {}; }, false},
        {"a menu place without a title", [](PaletteCommandInfo& row) { row.menuTitle = {}; }, false},
        {"a menu title without a place",
         [](PaletteCommandInfo& row) {
             row.trayMenu = {};
             row.windowMenu = {};
         },
         false},
    };
    // Every case starts from the real Copy row, changed one way.
    for (const Case& c : cases) EXPECT_EQ(wellFormed(tableWith(PaletteCommand::copy, c.change)), c.accepted) << c.what;
    // The real table passes the same check.
    EXPECT_TRUE(wellFormed(paletteCommands()));
}

// Each command has exactly one row: a command without one would leave paletteCommand() with
// nothing to return.
TEST(PaletteCommandTable, TheTableCheckWantsOneRowPerCommand) {
    const std::vector<PaletteCommandInfo> full(paletteCommands().begin(), paletteCommands().end());
    std::vector<PaletteCommandInfo> reversed(full.rbegin(), full.rend());
    // Reversing the rows is accepted, so the check does not depend on their order.
    EXPECT_TRUE(wellFormed(reversed)) << "the rows' order is the toolbar's, not the check's";

    std::vector<PaletteCommandInfo> withoutTheLast = full;
    withoutTheLast.pop_back();
    std::vector<PaletteCommandInfo> shareTwice = full;
    // Share appears twice while all other commands appear once.
    shareTwice.push_back(paletteCommand(PaletteCommand::share));
    EXPECT_FALSE(wellFormed(withoutTheLast));
    EXPECT_FALSE(wellFormed(shareTwice));
    EXPECT_FALSE(wellFormed(tableWith(PaletteCommand::edit, [](PaletteCommandInfo& row) {
        row.id = PaletteCommand::copy;
    }))) << "Copy twice, Edit missing";
    EXPECT_FALSE(wellFormed(tableWith(PaletteCommand::share, [](PaletteCommandInfo& row) {
        // One row carries a number that is no command, and Share has no row.
        row.id = lastNumber;
    }))) << "a row of no command, Share missing";

    EXPECT_TRUE(isPaletteCommand(PaletteCommand::support));
    // The largest number of the underlying type is no command.
    EXPECT_FALSE(isPaletteCommand(lastNumber));
}

// A command numbered out of turn (`diagnostics = 12` after `support = 7`) is a command too:
// without its row paletteCommand() would read past the table.
TEST(PaletteCommandTable, TheTableCheckAsksEveryNumberWhetherItIsACommand) {
    const auto twelve = static_cast<PaletteCommand>(12);
    // The unary plus turns the captureless lambda into a plain function pointer, the type Case
    // stores.
    const auto withTwelve = +[](PaletteCommand command) {
        return isPaletteCommand(command) || command == static_cast<PaletteCommand>(12);
    };
    const auto withTheLast = +[](PaletteCommand command) { return isPaletteCommand(command) || command == lastNumber; };
    const auto withRow = [](PaletteCommand id) {
        std::vector<PaletteCommandInfo> table(paletteCommands().begin(), paletteCommands().end());
        table.push_back(paletteCommand(PaletteCommand::share));
        table.back().id = id;
        return table;
    };
    struct Case {
        const char* what;
        std::vector<PaletteCommandInfo> table;
        bool (*isCommand)(PaletteCommand);
        bool accepted;
    };
    const std::vector<PaletteCommandInfo> rows(paletteCommands().begin(), paletteCommands().end());
    const Case cases[] = {
        {"12 without a row", rows, withTwelve, false},
        {"12 with its row", withRow(twelve), withTwelve, true},
        {"the last number without a row", rows, withTheLast, false},
        {"the last number with its row", withRow(lastNumber), withTheLast, true},
        {"a row for 12, which is no command", withRow(twelve), isPaletteCommand, false},
    };
    for (const Case& c : cases) {
        // The three-argument form lets a test say which numbers count as commands.
        EXPECT_EQ(paletteCommandsWellFormed(c.table, reservedWindowKeys(), c.isCommand), c.accepted) << c.what;
    }
}

// A window key works in every Velto window: it must not take a key that another command,
// Velto itself, a text field or the desktop already answers.
TEST(PaletteCommandTable, TheTableCheckRefusesAWindowKeyThatIsTaken) {
    struct Case {
        const char* what;
        PaletteShortcut key;
        bool accepted;
    };
    // The cases: a window key may not clash with another row's window or palette key, ignoring
    // case, nor with a reserved key; Alt or Shift alone, Ctrl with a named key, and Ctrl+Space are
    // refused too.
    const Case cases[] = {
        {"a free key", {.ctrl = true, .key = "."}, true},
        {"a free key with every modifier", {.ctrl = true, .alt = true, .shift = true, .key = "X"}, true},
        {"Quit's letter with Shift", {.ctrl = true, .shift = true, .key = "Q"}, true},
        {"none", {}, true},
        {"New Prompt's", {.ctrl = true, .alt = true, .shift = true, .key = "N"}, false},
        {"Reload's, in lower case", {.ctrl = true, .alt = true, .shift = true, .key = "r"}, false},
        {"Settings'", {.ctrl = true, .key = ","}, false},
        {"Edit's palette key", {.ctrl = true, .key = "E"}, false},
        {"Run's palette key", {.key = "Enter"}, false},
        {"Quit Velto's", {.ctrl = true, .key = "Q"}, false},
        {"Quit Velto's in lower case", {.ctrl = true, .key = "q"}, false},
        {"closing a window", {.ctrl = true, .key = "W"}, false},
        {"a text field's paste", {.ctrl = true, .key = "V"}, false},
        {"a text field's redo", {.ctrl = true, .shift = true, .key = "Z"}, false},
        {"the default hot key", {.ctrl = true, .alt = true, .shift = true, .key = "S"}, false},
        {"another hot key Settings offers", {.ctrl = true, .alt = true, .shift = true, .key = "P"}, false},
        {"the desktop's terminal", {.ctrl = true, .alt = true, .key = "T"}, false},
        {"Alt+F4", {.alt = true, .key = "F4"}, false},
        {"Alt and a letter", {.alt = true, .key = "S"}, false},
        {"a capital letter", {.shift = true, .key = "S"}, false},
        {"Ctrl and a named key", {.ctrl = true, .key = "F4"}, false},
        {"Ctrl+Alt and a named key", {.ctrl = true, .alt = true, .key = "Delete"}, false},
        {"Ctrl+Space", {.ctrl = true, .key = "Space"}, false},
    };
    for (const Case& c : cases) {
        // Each key is tried as Support's window key, with the rest of the table real.
        const auto table = tableWith(PaletteCommand::support, [&](PaletteCommandInfo& row) { row.windowKey = c.key; });
        EXPECT_EQ(wellFormed(table), c.accepted) << c.what;
    }
    // Without a key a row clashes with nothing, whatever the others hold.
    const auto settingsWithoutKey = tableWith(PaletteCommand::settings, [](PaletteCommandInfo& row) {
        row.windowKey = {};
        // The tray flag goes with the key, so only the key's absence is tested here.
        row.trayShowsWindowKey = false;
    });
    EXPECT_TRUE(wellFormed(settingsWithoutKey));
}

TEST(PaletteCommandTable, EnabledRulesByPromptAndWorkspace) {
    struct Case {
        PaletteCommand command;
        // Enabled with neither, with a prompt only, with a workspace only.
        bool bare, withPrompt, withWorkspace;
    };
    using enum PaletteCommand;
    // The rules seen here: Run, Copy, Edit and Share need a prompt, Reload needs a workspace, and
    // New Prompt, Settings and Support are always enabled.
    for (const Case& c : {Case{run, false, true, false}, Case{copy, false, true, false}, Case{edit, false, true, false},
                          Case{share, false, true, false}, Case{newPrompt, true, true, true},
                          Case{reload, false, false, true}, Case{settings, true, true, true},
                          Case{support, true, true, true}}) {
        const std::string title(paletteCommand(c.command).title);
        EXPECT_EQ(paletteCommandEnabled(c.command, false, false), c.bare) << title;
        EXPECT_EQ(paletteCommandEnabled(c.command, true, false), c.withPrompt) << title;
        EXPECT_EQ(paletteCommandEnabled(c.command, false, true), c.withWorkspace) << title;
        // With both a prompt and a workspace, every command is enabled.
        EXPECT_TRUE(paletteCommandEnabled(c.command, true, true)) << title;
    }
}

// The key handling reads the same table: each command's key stands for it in the palette,
// with exactly the modifiers the row names; another modifier held takes nothing.
TEST(PaletteCommandTable, EachKeyStandsForItsCommandInThePalette) {
    std::vector<std::string> keys;
    for (const PaletteCommandInfo& info : paletteCommands()) {
        if (info.key.empty()) continue;
        keys.push_back(info.key.text());
        // Plain Enter is handled as a key effect on the list instead of through keyboardAction.
        if (info.key.isPlainEnter()) {
            EXPECT_EQ(paletteKeyEffect({PaletteKey::enter, {}, {}}, PaletteKeyTarget::list), PaletteKeyEffect(info.id));
            continue;
        }
        // Exactly the row's modifiers, with meta never held.
        const PaletteModifiers exact{.ctrl = info.key.ctrl, .alt = info.key.alt, .shift = info.key.shift};
        EXPECT_EQ(PaletteInteractionModel::keyboardAction(info.key.key, exact), info.id) << info.title;
        for (PaletteModifiers more : {PaletteModifiers{.alt = true}, PaletteModifiers{.shift = true},
                                      PaletteModifiers{.meta = true}}) {
            // Ctrl is held too, so each case adds one modifier beyond the row's Ctrl.
            more.ctrl = true;
            EXPECT_EQ(PaletteInteractionModel::keyboardAction(info.key.key, more), std::nullopt) << info.title;
        }
    }
    // Only five commands have palette keys, in table order.
    EXPECT_EQ(keys, (std::vector<std::string>{"Enter", "Ctrl+C", "Ctrl+E", "Ctrl+N", "Ctrl+R"}));
    EXPECT_EQ(paletteCommand(PaletteCommand::run).key.text(), "Enter");
    // Settings has a window key but no palette key, so its palette key text is empty.
    EXPECT_EQ(paletteCommand(PaletteCommand::settings).key.text(), "");
}

}  // namespace
}  // namespace velto::app
