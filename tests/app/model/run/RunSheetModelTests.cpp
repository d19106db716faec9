// The run sheet's rules that need no run: labels, blocking reasons, the Render button's
// texts, filling the inputs when the sheet appears, Tab, and the copy actions.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <optional>
#include <string>
#include <vector>

#include "app/model/run/RunSheetModel.hpp"
#include "support/FakeServices.hpp"
#include "support/InputDefinitions.hpp"
#include "support/SampleDocument.hpp"

namespace velto::app {
namespace {

using velto::testing::enumOf;
using velto::testing::input;
using velto::testing::withDefault;

RunSheetModel sheetFor(InputMap inputs, std::shared_ptr<ClipboardWriting> clipboard = nullptr) {
    RunSheetContext context;
    context.clipboard = std::move(clipboard);
    return RunSheetModel(velto::testing::sampleDocument("Hello {{a_b}}", std::move(inputs)), std::move(context));
}

TEST(RunSheetTexts, InputLabels) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"max_words", "Max Words"}, {"apiKey", "Apikey"},     {"a_b", "A B"},
        {"URL", "Url"},             {"élan_vital", "Élan Vital"}, {"", ""},
    };
    for (const auto& [name, label] : cases) EXPECT_EQ(inputDisplayLabel(name), label) << name;
}

TEST(RunSheetTexts, RenderButton) {
    EXPECT_EQ(runButtonTitle(false), "Render (Ctrl+Enter)");
    EXPECT_EQ(runButtonTitle(true), "Rendering...");
}

TEST(RunSheet, BlockingReasonsInInputOrderAndTheHelpTextListsThemAll) {
    RunSheetModel sheet = sheetFor({{"c", input(InputType::number)},
                                    {"a_b", input(InputType::string)},
                                    {"d", enumOf({"low", "high"})},
                                    {"e", input(InputType::string, false)}});
    sheet.setInput("c", "x");
    sheet.setInput("d", "mid");

    const std::vector<std::string> expected = {"A B: Required input missing", "C: Enter a valid number",
                                               "D: Choose one of the allowed values"};
    EXPECT_EQ(sheet.runBlockingReasons(), expected);
    EXPECT_EQ(sheet.runButtonHelpText(),
              "A B: Required input missing\nC: Enter a valid number\nD: Choose one of the allowed values");
    EXPECT_FALSE(sheet.canRun());
    EXPECT_EQ(sheet.issue("c"), InputValidationIssue::invalidNumber());
    EXPECT_EQ(sheet.issue("e"), std::nullopt);
    EXPECT_EQ(issueMessage(*sheet.issue("a_b")), "Required input missing");

    sheet.setInput("a_b", "value");
    sheet.setInput("c", "3");
    sheet.setInput("d", "low");
    EXPECT_TRUE(sheet.runBlockingReasons().empty());
    EXPECT_EQ(sheet.runButtonHelpText(), "Render prompt with current inputs");
    EXPECT_TRUE(sheet.canRun());
}

TEST(RunSheet, ClearingARequiredInputWithADefaultShowsNoIssue) {
    RunSheetModel sheet = sheetFor({{"a_b", withDefault(input(InputType::number), AnyCodableValue::integer(3))}});
    sheet.appear();
    EXPECT_EQ(sheet.input("a_b"), "3");
    sheet.setInput("a_b", "");
    EXPECT_EQ(sheet.input("a_b"), "");
    EXPECT_TRUE(sheet.issues().empty());
}

TEST(RunSheet, AppearingFillsTheInputsOncePerPresentation) {
    RunSheetModel sheet = sheetFor({
        {"count", withDefault(input(InputType::number), AnyCodableValue::integer(3))},
        {"level", enumOf({"low", "high"})},
        {"kept", enumOf({"low", "high"})},
        {"odd", withDefault(enumOf({"low", "high"}), AnyCodableValue::string("medium"))},
        {"flag", withDefault(input(InputType::boolean), AnyCodableValue::string("yes"))},
        {"free", input(InputType::string, false)},
    });
    sheet.setInput("count", "7");
    sheet.setInput("kept", "high");
    QSignalSpy changes(&sheet, &RunSheetModel::inputsChanged);

    EXPECT_TRUE(sheet.appear());
    EXPECT_EQ(changes.count(), 1);
    const RawInputs expected = {{"count", "3"},  {"level", "low"}, {"kept", "high"},
                                {"odd", "medium"}, {"flag", "yes"}};
    EXPECT_EQ(sheet.inputs(), expected);
    EXPECT_FALSE(booleanInputIsOn(sheet.input("flag")));
    EXPECT_EQ(sheet.issue("odd"), InputValidationIssue::invalidEnum({"low", "high"}));

    // Restored from minimised: the person's edits stay.
    sheet.setInput("count", "9");
    EXPECT_FALSE(sheet.appear());
    EXPECT_EQ(sheet.input("count"), "9");

    // Presented anew after it went away: filled again.
    sheet.disappear();
    EXPECT_TRUE(sheet.appear());
    EXPECT_EQ(sheet.input("count"), "3");
}

TEST(RunSheet, BooleanSwitch) {
    EXPECT_TRUE(booleanInputIsOn("TRUE"));
    EXPECT_FALSE(booleanInputIsOn("yes"));
    EXPECT_FALSE(booleanInputIsOn(""));
    EXPECT_EQ(booleanInputText(true), "true");
    EXPECT_EQ(booleanInputText(false), "false");
}

TEST(RunSheet, TabMovesThroughTheInputsWithWrapAndLeavesModifiedTabAlone) {
    RunSheetModel sheet = sheetFor({{"b", input(InputType::string)},
                                    {"a", input(InputType::string)},
                                    {"c", input(InputType::string)}});
    const ShortcutModifiers none;
    const ShortcutModifiers shift{.shift = true};
    EXPECT_EQ(sheet.initialFocus(), "a");
    EXPECT_EQ(sheet.tabFocusTarget(none, "a"), "b");
    EXPECT_EQ(sheet.tabFocusTarget(none, "c"), "a");
    EXPECT_EQ(sheet.tabFocusTarget(shift, "a"), "c");
    EXPECT_EQ(sheet.tabFocusTarget(shift, "b"), "a");
    EXPECT_EQ(sheet.tabFocusTarget(none, std::nullopt), "a");
    EXPECT_EQ(sheet.tabFocusTarget(shift, "gone"), "c");
    EXPECT_EQ(sheet.tabFocusTarget(ShortcutModifiers{.ctrl = true}, "a"), std::nullopt);
    EXPECT_EQ(sheet.tabFocusTarget(ShortcutModifiers{.alt = true, .shift = true}, "a"), std::nullopt);
    EXPECT_EQ(sheet.tabFocusTarget(ShortcutModifiers{.meta = true}, "a"), std::nullopt);

    RunSheetModel empty = sheetFor({});
    EXPECT_EQ(empty.initialFocus(), std::nullopt);
    EXPECT_EQ(empty.tabFocusTarget(none, std::nullopt), std::nullopt);
    EXPECT_TRUE(empty.canRun());
    EXPECT_EQ(empty.runButtonHelpText(), "Render prompt with current inputs");
}

TEST(RunSheet, CopyRawCopiesTheTemplateAndCopyOutputNeedsAnOutput) {
    auto clipboard = std::make_shared<testing::FakeClipboard>();
    RunSheetModel sheet = sheetFor({{"a_b", input(InputType::string)}}, clipboard);
    sheet.setInput("a_b", "world");
    sheet.copyRaw();
    sheet.copyOutput();
    EXPECT_EQ(clipboard->copies, std::vector<std::string>{"Hello {{a_b}}"});
    EXPECT_FALSE(sheet.hasOutput());
}

}  // namespace
}  // namespace velto::app
