#pragma once

// The pieces the Settings tabs are made of: titled sections, secondary and error lines that
// follow the palette, links that open an address, disclosure groups and scrolling pages.

#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>
#include <string_view>

#include "app/views/ViewBasics.hpp"

class QAbstractButton;
class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QToolButton;
class QVBoxLayout;

namespace velto::app {

// Widest a text or key field gets.
inline constexpr int settingsFieldWidth = 280;

// A titled section whose rows are laid out as a form (label, then field).
QGroupBox* settingsSection(const QString& title, QFormLayout*& rows, QWidget* parent);

// A wrapped line of help in the palette's secondary text colour.
QLabel* secondaryText(const QString& text, QWidget* parent);

// A wrapped plain-text line in a red that reads well on the current palette, light or
// dark, and follows a change of palette. Hidden while its text is empty.
class ErrorText final : public QLabel {
    Q_OBJECT

public:
    explicit ErrorText(QWidget* parent);
    // Shows `text`, or hides the line when it is empty.
    void showText(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolour();
};

// One line of text that gives up its middle, not its ends, when the row is too narrow (a
// path keeps its root and its last folder). The whole text is its tool tip.
class MiddleElidedText final : public QWidget {
    Q_OBJECT

public:
    explicit MiddleElidedText(QWidget* parent);
    void setFullText(const QString& text);
    const QString& fullText() const { return text_; }
    // What fits in the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// A row that holds `widget` at its natural width, on the left.
QHBoxLayout* leftAligned(QWidget* widget);

// A link in the palette's link colour, one Tab stop with a focus mark; activating it calls `open`.
QAbstractButton* linkText(const QString& title, std::function<void()> open, QWidget* parent);

// A group with a title that opens and closes its content; closed at first.
class DisclosureGroup final : public QWidget {
    Q_OBJECT

public:
    DisclosureGroup(const QString& title, QWidget* parent);
    // Where the content's rows go.
    QVBoxLayout* content() const { return contentLayout_; }
    bool isExpanded() const;
    void setExpanded(bool expanded);
    QToolButton* header() const { return header_; }

    // As wide as the open content needs even while closed, so that opening it never makes
    // the page wider than the window.
    QSize minimumSizeHint() const override;

private:
    bool expanded_ = false;
    QToolButton* header_;
    QWidget* body_;
    QVBoxLayout* contentLayout_;
};

// Gives the labels of every form on `page` the width of the widest, so that the fields of
// all its sections start in one column.
void alignFormLabels(QWidget* page);

// A tab page that scrolls its sections vertically when the window is shorter than they are;
// it never scrolls sideways, so it asks for the least width its sections need. Sections are
// added to the returned layout; a stretch keeps them at the top.
QWidget* scrollingPage(QVBoxLayout*& sections, QWidget* parent);

}  // namespace velto::app
