#pragma once

// What a person reads of outside text (a Promptfile's, a model's, GitHub's) in a window:
// every label and tool tip as Qt shows it, so that a test can tell markup that was shown as
// written from markup that Qt rendered.

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <string_view>
#include <vector>

class QFont;
class QWidget;

namespace velto::app::testing {

// `field` followed by markup of every kind that could slip in: a heading, a live link, a
// local image, an entity and a mnemonic.
std::string withMarkup(std::string_view field);

// The text Qt shows for `text` where it guesses the format (a tool tip, a label of the
// automatic format): the text itself, or the text of its markup when it looks like HTML.
QString shownAutoText(const QString& text);

// The labels' texts, tool tips, window titles, accessible names and descriptions, and the text
// of read-only text boxes, of `root` and of every widget in it (open message boxes included),
// each as a person (or a screen reader) reads it.
std::vector<std::string> shownTexts(const QWidget& root);

// Success when one of `shownTexts(root)` contains `text` exactly as written.
::testing::AssertionResult showsLiterally(const QWidget& root, std::string_view text);

// Success when none of `shownTexts(root)` holds a direction control (text::isDirectionControl),
// which would reorder what is read around it.
::testing::AssertionResult showsNoDirectionControl(const QWidget& root);

// Success when `shown`, laid out on one line in `font`, reads from left to right: each
// character stands right of the one before it, so nothing in it was reordered.
::testing::AssertionResult readsLeftToRight(const QString& shown, const QFont& font);

}  // namespace velto::app::testing
