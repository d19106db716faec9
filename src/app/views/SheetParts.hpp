#pragma once

// Pieces the run sheet and the new-prompt sheet are drawn with: type sizes and the faded
// secondary colour, small symbols painted in the widget's own colours (so that they read on
// a light and on a dark window and need no icon theme), a divider, link-style buttons, a
// busy indicator for a button, and the rounded frame around a multi-line editor.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPushButton>
#include <QWidget>

#include <optional>
#include <string_view>

#include "app/views/ViewBasics.hpp"

class QAbstractButton;
class QAbstractScrollArea;
class QButtonGroup;
class QLabel;
class QTimer;

namespace velto::app::sheetparts {

QFont headlineFont(const QFont& base);  // section titles: a little larger, semibold
QFont subheadlineFont(const QFont& base, QFont::Weight weight = QFont::Normal);
QFont captionFont(const QFont& base, QFont::Weight weight = QFont::Normal);
QFont caption2Font(const QFont& base, QFont::Weight weight = QFont::Normal);

// Draws the label's text in the secondary colour, kept in step when the palette changes.
void makeSecondary(QWidget* label);

// A label in `font`, in the secondary colour when `isSecondary`.
QLabel* label(const QString& text, const QFont& font, bool isSecondary, QWidget* parent = nullptr);

enum class Symbol {
    asterisk,             // "Required"
    asteriskCircle,       // a missing required input
    exclamationCircle,    // any other input issue, a blocking reason
    exclamationTriangle,  // an error
    sparkles,             // creating with a model
    document,             // the template
    documents,            // a copy of the output
};

// The symbol drawn in `colour`, `size` device-independent pixels square.
QIcon symbolIcon(Symbol symbol, const QColor& colour, int size = 16);

// A symbol in a label's place: painted at every paint in the given colour, or else in the
// palette's secondary colour.
class SymbolLabel final : public QWidget {
public:
    SymbolLabel(Symbol symbol, int size, QWidget* parent = nullptr);
    void setSymbol(Symbol symbol);
    void setColour(std::optional<QColor> colour);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol symbol_;
    int size_;
    std::optional<QColor> colour_;
};

// A thin horizontal line in a faded text colour.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A button that looks like a link: the palette's link colour, underlined while hovered,
// a focus frame when it has the keyboard focus.
class LinkButton final : public QPushButton {
public:
    LinkButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A row of exclusive choices drawn as one rounded control, the chosen one filled with the
// accent colour. Each choice is a checkable button of the group, with its id.
class SegmentedControl final : public QWidget {
public:
    explicit SegmentedControl(QWidget* parent = nullptr);
    QAbstractButton* addSegment(const QString& text, int id);
    QButtonGroup* group() const { return group_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QButtonGroup* group_;
};

// Turns a button's icon into a spinning arc while busy, in the button's text colour, and
// gives the idle icon back afterwards.
class BusyIndicator final : public QObject {
public:
    explicit BusyIndicator(QAbstractButton* button);
    void setIdleIcon(const QIcon& icon);
    void setBusy(bool busy);
    bool isBusy() const;

private:
    void drawFrame();

    QAbstractButton* button_;
    QTimer* timer_;
    QIcon idleIcon_;
    int angle_ = 0;
};

// The rounded field behind a multi-line editor: filled with the text colour at 4 %,
// outlined in the accent colour 2 px wide while the editor has the focus, in red at 70 %
// 2 px wide while its input has an issue, else in the text colour at 10 % 1 px wide.
class EditorFrame final : public QWidget {
public:
    EditorFrame(QWidget* editor, int cornerRadius, int inset, QWidget* parent = nullptr);
    void setHasIssue(bool hasIssue);
    // The text of the label shown above the frame, as the editor's label for a screen reader.
    void setEditorLabel(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* editor_;
    int radius_;
    bool hasIssue_ = false;
};

// Takes the editor's own frame and background away, so that an EditorFrame shows through.
void makeTransparent(QAbstractScrollArea* editor);

}  // namespace velto::app::sheetparts
