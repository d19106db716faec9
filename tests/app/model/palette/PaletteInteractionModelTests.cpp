/*
 * Checks two pure functions of PaletteInteractionModel. moveSelection gives the id to select after
 * a step through the shown ids, and keyboardAction maps a key's text and modifiers to a palette
 * command. The cases cover empty lists, ids that are not shown, clamping at both ends up to the
 * extreme step values, repeated ids, Unicode equivalence and modifier combinations.
 */
#include <gtest/gtest.h>

#include "app/model/palette/PaletteInteractionModel.hpp"

namespace velto::app {
namespace {

using PaletteInteractionModel::keyboardAction;
using PaletteInteractionModel::moveSelection;
using Ids = std::vector<std::string>;

TEST(PaletteMoveSelection, EmptyListSelectsNothingWhateverTheCurrentId) {
    EXPECT_EQ(moveSelection(std::nullopt, Ids{}, 1), std::nullopt);
    EXPECT_EQ(moveSelection("a", Ids{}, -1), std::nullopt);
}

// An id that is not in the list, such as "gone", counts the same as none: the first row is taken
// whatever the step.
TEST(PaletteMoveSelection, WithoutAShownCurrentIdTheFirstRowIsTakenAndTheStepIsNotApplied) {
    const Ids ids{"a", "b", "c"};
    for (const std::ptrdiff_t step : {-1, 1, 2}) {
        EXPECT_EQ(moveSelection(std::nullopt, ids, step), "a") << step;
        EXPECT_EQ(moveSelection("gone", ids, step), "a") << step;
    }
}

TEST(PaletteMoveSelection, StepsAreHeldAtBothEnds) {
    const Ids ids{"a", "b", "c"};
    struct Case {
        std::string current;
        std::ptrdiff_t step;
        std::string expected;
    };
    // Steps clamp rather than wrap, and PTRDIFF_MAX and PTRDIFF_MIN from "b" still land on the
    // last and first rows.
    for (const Case& c : {Case{"a", -1, "a"}, Case{"c", 1, "c"}, Case{"b", 5, "c"}, Case{"b", -5, "a"},
                          Case{"a", 1, "b"}, Case{"c", -1, "b"}, Case{"b", PTRDIFF_MAX, "c"},
                          Case{"b", PTRDIFF_MIN, "a"}}) {
        EXPECT_EQ(moveSelection(c.current, ids, c.step), c.expected) << c.current << " " << c.step;
    }
}

TEST(PaletteMoveSelection, ARepeatedIdStepsFromItsFirstOccurrence) {
    // The first "b" is at index 1, so +1 lands on index 2 ("c") and +3 on index 4 ("d").
    EXPECT_EQ(moveSelection("b", Ids{"a", "b", "c", "b", "d"}, 1), "c");
    EXPECT_EQ(moveSelection("b", Ids{"a", "b", "c", "b", "d"}, 3), "d");
}

TEST(PaletteMoveSelection, IdsCompareUnderCanonicalEquivalenceButNotIgnoringCase) {
    // "é" precomposed against "e" with a combining acute accent.
    EXPECT_EQ(moveSelection("caf\u00e9", Ids{"x", "cafe\u0301", "y"}, 1), "y");
    // "A" matches no id, so it is treated as not shown and the first row is taken.
    EXPECT_EQ(moveSelection("A", Ids{"a", "b"}, 1), "a");
}

TEST(PaletteKeyboardAction, CtrlLettersGiveTheirActions) {
    const PaletteModifiers ctrl{.ctrl = true};
    EXPECT_EQ(keyboardAction("c", ctrl), PaletteCommand::copy);
    EXPECT_EQ(keyboardAction("e", ctrl), PaletteCommand::edit);
    EXPECT_EQ(keyboardAction("n", ctrl), PaletteCommand::newPrompt);
    EXPECT_EQ(keyboardAction("r", ctrl), PaletteCommand::reload);
    // Upper case, Caps Lock, keypad and function do not matter.
    EXPECT_EQ(keyboardAction("C", ctrl), PaletteCommand::copy);
    EXPECT_EQ(keyboardAction("c", {.ctrl = true, .capsLock = true, .numericPad = true, .function = true}),
              PaletteCommand::copy);
}

TEST(PaletteKeyboardAction, OtherModifiersKeysOrNoCtrlGiveNothing) {
    EXPECT_EQ(keyboardAction("c", {.ctrl = true, .shift = true}), std::nullopt);
    EXPECT_EQ(keyboardAction("c", {.ctrl = true, .alt = true}), std::nullopt);
    EXPECT_EQ(keyboardAction("c", {.ctrl = true, .meta = true}), std::nullopt);
    EXPECT_EQ(keyboardAction("c", {}), std::nullopt);
    EXPECT_EQ(keyboardAction("x", {.ctrl = true}), std::nullopt);
    // Only a single letter maps to a command; an empty or longer key text gives nothing.
    EXPECT_EQ(keyboardAction("", {.ctrl = true}), std::nullopt);
    EXPECT_EQ(keyboardAction("cc", {.ctrl = true}), std::nullopt);
}

}  // namespace
}  // namespace velto::app
