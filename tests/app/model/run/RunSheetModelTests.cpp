// The run sheet's rules that need no run: labels, blocking reasons, the Render button's
// texts, filling the inputs when the sheet appears, Tab, the copy actions, and the check of
// the inputs, once per change and off the UI thread.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/model/run/RunSheetModel.hpp"
#include "support/BuildKind.hpp"
#include "support/FakeServices.hpp"
#include "support/InputDefinitions.hpp"
#include "support/ProviderGate.hpp"
#include "support/SampleDocument.hpp"
#include "support/SupportHarness.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;
using testing::Gate;
using velto::testing::enumOf;
using velto::testing::input;
using velto::testing::withDefault;
using velto::testing::withPattern;

// Builds a sheet over a sample document whose body is "Hello {{a_b}}", which is the text the copy
// test expects verbatim. Only the clipboard is set on the context; its check of the inputs is left
// as the context gives it.
RunSheetModel sheetFor(InputMap inputs, std::shared_ptr<ClipboardWriting> clipboard = nullptr) {
    RunSheetContext context;
    context.clipboard = std::move(clipboard);
    return RunSheetModel(velto::testing::sampleDocument("Hello {{a_b}}", std::move(inputs)), std::move(context));
}

// Lets the sheet's check of its inputs as they are now come back.
void checked(const RunSheetModel& sheet) {
    // Spins the event loop until the sheet no longer reports a check in flight, giving up after
    // ten seconds. Since this is a void helper, a failed ASSERT here returns only from the helper:
    // the failure is recorded, but the calling test goes on.
    ASSERT_TRUE(testing::spinUntil([&] { return !sheet.checking(); }, 10s)) << "the check never came back";
}

// Words split only at underscores, with no split at inner capitals ("apiKey" gives "Apikey"). Each
// word keeps its first letter upper-cased and the rest lower-cased, so "URL" becomes "Url" and
// "élan" becomes "Élan". An empty name gives an empty label.
TEST(RunSheetTexts, InputLabels) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"max_words", "Max Words"}, {"apiKey", "Apikey"},     {"a_b", "A B"},
        {"URL", "Url"},             {"élan_vital", "Élan Vital"}, {"", ""},
    };
    for (const auto& [name, label] : cases) EXPECT_EQ(inputDisplayLabel(name), label) << name;
}

// The flag says whether a render is under way. The idle title names the shortcut, and the busy one
// replaces it.
TEST(RunSheetTexts, RenderButton) {
    EXPECT_EQ(runButtonTitle(false), "Render (Ctrl+Enter)");
    EXPECT_EQ(runButtonTitle(true), "Rendering...");
}

// The inputs are listed c, a_b, d, e, yet the reasons come out A B, C, D, which is the order of
// the names. Each reason is the label, ": " and the issue's message, and the help text joins them
// with line breaks. "a_b" is never set, so it is missing. The optional "e" is untouched and gives
// no issue.
TEST(RunSheet, BlockingReasonsInInputOrderAndTheHelpTextListsThemAll) {
    RunSheetModel sheet = sheetFor({{"c", input(InputType::number)},
                                    {"a_b", input(InputType::string)},
                                    {"d", enumOf({"low", "high"})},
                                    {"e", input(InputType::string, false)}});
    sheet.setInput("c", "x");
    sheet.setInput("d", "mid");
    checked(sheet);

    const std::vector<std::string> expected = {"A B: Required input missing", "C: Enter a valid number",
                                               "D: Choose one of the allowed values"};
    EXPECT_EQ(sheet.runBlockingReasons(), expected);
    EXPECT_EQ(sheet.runButtonHelpText(),
              "A B: Required input missing\nC: Enter a valid number\nD: Choose one of the allowed values");
    EXPECT_FALSE(sheet.canRun());
    EXPECT_EQ(sheet.issue("c"), InputValidationIssue::invalidNumber());
    EXPECT_EQ(sheet.issue("e"), std::nullopt);
    EXPECT_EQ(issueMessage(*sheet.issue("a_b")), "Required input missing");

    // With every issue cleared, the help text falls back to a fixed description, and Render is
    // allowed.
    sheet.setInput("a_b", "value");
    sheet.setInput("c", "3");
    sheet.setInput("d", "low");
    checked(sheet);
    EXPECT_TRUE(sheet.runBlockingReasons().empty());
    EXPECT_EQ(sheet.runButtonHelpText(), "Render prompt with current inputs");
    EXPECT_TRUE(sheet.canRun());
}

// An optional json input that does not parse blocks Render as it is typed, rather than
// failing the run after it.
TEST(RunSheet, AJsonInputThatDoesNotParseBlocksRenderAsItIsTyped) {
    RunSheetModel sheet = sheetFor({{"extra", input(InputType::json, false)}});
    sheet.setInput("extra", "{bad");
    checked(sheet);
    EXPECT_EQ(sheet.runBlockingReasons(), std::vector<std::string>{"Extra: JSON is not valid"});
    EXPECT_FALSE(sheet.canRun());
    ASSERT_TRUE(sheet.issue("extra"));
    EXPECT_TRUE(sheet.issue("extra")->hint().starts_with("Not valid JSON at line 1, column 2: "))
        << sheet.issue("extra")->hint();

    sheet.setInput("extra", R"({"good": true})");
    checked(sheet);
    EXPECT_TRUE(sheet.canRun());
}

// appear() writes the default into the field. Clearing it afterwards leaves it empty rather than
// refilling it, and a blank field stands for the default, so the check finds nothing to report.
TEST(RunSheet, ClearingARequiredInputWithADefaultShowsNoIssue) {
    RunSheetModel sheet = sheetFor({{"a_b", withDefault(input(InputType::number), AnyCodableValue::integer(3))}});
    sheet.appear();
    EXPECT_EQ(sheet.input("a_b"), "3");
    sheet.setInput("a_b", "");
    EXPECT_EQ(sheet.input("a_b"), "");
    checked(sheet);
    EXPECT_TRUE(sheet.issues().empty());
}

// appear() overwrites an edited field with its default (count 7 becomes 3). It gives an enum
// without a value its first choice ("level"), and keeps an enum's chosen value ("kept"). It writes
// a default as declared, even when it is outside the list ("odd") or not a switch spelling
// ("flag"). It leaves an optional input without a default out entirely. All of this arrives in one
// inputsChanged signal.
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
    // "yes" passes validation as a boolean, but the switch shows only a "true" spelling as on.
    EXPECT_FALSE(booleanInputIsOn(sheet.input("flag")));
    checked(sheet);
    EXPECT_EQ(sheet.issue("odd"), InputValidationIssue::invalidEnum({"low", "high"}));

    // Restored from minimised: the person's edits stay.
    sheet.setInput("count", "9");
    // A second appear() without disappear() in between fills nothing, returns false and keeps the
    // edit.
    EXPECT_FALSE(sheet.appear());
    EXPECT_EQ(sheet.input("count"), "9");

    // Presented anew after it went away: filled again.
    sheet.disappear();
    EXPECT_TRUE(sheet.appear());
    EXPECT_EQ(sheet.input("count"), "3");
}

// The switch reads only "true", in any case, as on, so "yes" and an empty field both show off.
// Toggling it writes back "true" or "false".
TEST(RunSheet, BooleanSwitch) {
    EXPECT_TRUE(booleanInputIsOn("TRUE"));
    EXPECT_FALSE(booleanInputIsOn("yes"));
    EXPECT_FALSE(booleanInputIsOn(""));
    EXPECT_EQ(booleanInputText(true), "true");
    EXPECT_EQ(booleanInputText(false), "false");
}

// Focus follows the names' order, a, b, c, whatever the declaration order. Tab wraps from the last
// input to the first, and Shift+Tab the other way. With no focus, or focus on an unknown name, Tab
// goes to the first input and Shift+Tab to the last. Any Ctrl, Alt or Meta leaves Tab unhandled
// (nullopt). A sheet without inputs has nothing to focus and can always run once checked.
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
    checked(empty);
    EXPECT_TRUE(empty.canRun());
    EXPECT_EQ(empty.runButtonHelpText(), "Render prompt with current inputs");
}

// A check that counts its calls, notes whether one ran on the UI thread, and may be held at
// a gate.
struct CountedChecks {
    // A default-constructed future is not valid, so the check never waits. A future from a gate
    // holds each check until the gate opens.
    explicit CountedChecks(std::shared_future<void> opened = {}) : opened(std::move(opened)) {}

    // Captures the thread that calls checker(), which is the test's UI thread, so a check that
    // runs on any other thread leaves onUiThread false. It also captures this, so the
    // CountedChecks must outlive the sheet; in each test it is declared before the sheet. The wait
    // is bounded at ten seconds so a gate that never opens cannot hang the run.
    InputChecker checker() {
        return [this, ui = QThread::currentThread()](const PromptDocument& prompt, const RawInputs& inputs) {
            ++calls;
            if (QThread::currentThread() == ui) onUiThread = true;
            if (opened.valid()) opened.wait_for(10s);
            return validationIssues(prompt, inputs);
        };
    }

    std::shared_future<void> opened;
    // These are atomic because the check's thread writes them while the test thread reads them.
    std::atomic<int> calls{0};
    std::atomic<bool> onUiThread{false};
};

// Replaces the sheet's check with the counting one, over a body that uses both "a" and "n".
RunSheetModel sheetChecking(InputMap inputs, CountedChecks& checks) {
    RunSheetContext context;
    context.checkInputs = checks.checker();
    return RunSheetModel(velto::testing::sampleDocument("{{a}} {{n}}", std::move(inputs)), std::move(context));
}

// A check starts as soon as the sheet is built: checking() is true at once, and canRun() stays
// false until the first verdict lands.
TEST(RunSheet, EachChangeIsCheckedOnceOffTheUiThread) {
    CountedChecks checks;
    RunSheetModel sheet = sheetChecking({{"a", input(InputType::string)}, {"n", input(InputType::number)}}, checks);
    QSignalSpy verdicts(&sheet, &RunSheetModel::issuesChanged);
    EXPECT_TRUE(sheet.checking());
    EXPECT_FALSE(sheet.canRun()) << "no verdict yet";
    checked(sheet);
    EXPECT_EQ(checks.calls, 1) << "the inputs as the sheet opened";
    EXPECT_EQ(verdicts.count(), 1);
    EXPECT_EQ(sheet.runBlockingReasons(),
              (std::vector<std::string>{"A: Required input missing", "N: Required input missing"}));

    // Reading the verdict, as the view does several times in one update, checks nothing again.
    for (int update = 0; update < 4; ++update) {
        EXPECT_FALSE(sheet.canRun());
        EXPECT_EQ(sheet.issues().size(), 2u);
        EXPECT_TRUE(sheet.issue("a").has_value());
        EXPECT_EQ(sheet.runBlockingReasons().size(), 2u);
        EXPECT_FALSE(sheet.runButtonHelpText().empty());
    }
    EXPECT_EQ(checks.calls, 1);

    // The changes of one turn are checked together, once; the same text again is no change.
    sheet.setInput("a", "owls");
    sheet.setInput("n", "x");
    EXPECT_TRUE(sheet.checking());
    EXPECT_EQ(sheet.issues().size(), 2u) << "the verdict before stays until the next is in";
    checked(sheet);
    EXPECT_EQ(checks.calls, 2);
    EXPECT_EQ(sheet.issues(), (InputValidationIssues{{"n", InputValidationIssue::invalidNumber()}}));
    sheet.setInput("a", "owls");
    EXPECT_FALSE(sheet.checking());
    sheet.setInput("n", " 4 ");
    checked(sheet);
    EXPECT_EQ(checks.calls, 3);
    EXPECT_TRUE(sheet.issues().empty());
    EXPECT_TRUE(sheet.canRun());
    EXPECT_EQ(verdicts.count(), 3);
    EXPECT_FALSE(checks.onUiThread);
}

// Nothing here waits for a check to return. The timer firing proves the event loop ran while the
// first check was held at the gate.
TEST(RunSheet, TheSheetAnswersWhileItsInputsAreChecked) {
    Gate gate;
    CountedChecks checks(gate.opened());
    RunSheetModel sheet = sheetChecking({{"a", input(InputType::string)}}, checks);

    // The check is held: the event loop goes on all the same, and the sheet shows no verdict.
    bool fired = false;
    QTimer::singleShot(20ms, [&fired] { fired = true; });
    ASSERT_TRUE(testing::spinUntil([&] { return fired; }, 5s)) << "the UI thread waited for the check";
    EXPECT_TRUE(sheet.checking());
    EXPECT_FALSE(sheet.canRun());
    EXPECT_TRUE(sheet.issues().empty());

    // Typed meanwhile: checked once the held check is back, together.
    sheet.setInput("a", "o");
    sheet.setInput("a", "ow");
    // A second timer lets the loop turn again after the two edits, to show that no further check
    // started while the first one was held.
    QTimer::singleShot(20ms, [&fired] { fired = false; });
    ASSERT_TRUE(testing::spinUntil([&] { return !fired; }, 5s));
    EXPECT_EQ(checks.calls, 1);
    gate.open();
    checked(sheet);
    EXPECT_EQ(checks.calls, 2);
    EXPECT_TRUE(sheet.canRun());
}

// A Promptfile whose pattern's search runs away over the default of its input. The sheet
// opens and reads its verdict as the window does, without waiting for the search, whose
// verdict comes within moments.
TEST(RunSheet, ARunawayPatternHoldsNothingUp) {
    // Thirty 'a's and a '!' nearly match "^(a+)+$", so the search backtracks until it hits its
    // step bound. The string is the input's default, so appear() alone sets the search off.
    const std::string nearMiss = std::string(30, 'a') + "!";
    RunSheetModel sheet = sheetFor({{"a_b", withPattern(withDefault(input(InputType::string),
                                                                    AnyCodableValue::string(nearMiss)),
                                                        "^(a+)+$")}});
    // Processor time of this thread: the search's own thread and a busy machine do not count.
    const auto ui = velto::testing::cpuTimeOf([&] {
        sheet.appear();
        for (int update = 0; update < 4; ++update) {
            sheet.issues();
            sheet.canRun();
            sheet.runBlockingReasons();
        }
    });
    EXPECT_LT(ui, std::chrono::seconds(1)) << "the UI thread searched the pattern";
    checked(sheet);
    // The bound reported here is 140,000 steps, and the label reads "Pattern search was stopped".
    EXPECT_EQ(sheet.issue("a_b"), InputValidationIssue::patternTooSlow("^(a+)+$", {RegexLimit::Kind::steps, 140'000}));
    EXPECT_EQ(sheet.runBlockingReasons(), std::vector<std::string>{"A B: Pattern search was stopped"});
}

// copyRaw() copies the template body unrendered, ignoring the typed input. copyOutput() copies
// nothing while there is no output, so the clipboard holds a single copy.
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
