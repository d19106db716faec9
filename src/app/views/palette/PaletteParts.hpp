#pragma once

// The palette's small painted parts: the footer's buttons with their keycaps, its
// navigation hint, the link-style button and the full-size state with its buttons. Each
// reads its colours from its palette when it paints, so it follows a light or dark desktop.

#include <QAbstractButton>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <vector>

#include "app/model/palette/PaletteContent.hpp"

class QLabel;
class QVBoxLayout;

namespace velto::app::paletteparts {

// A footer button: its title and a keycap with the shortcut, on a rounded background while
// hovered or pressed; drawn faded while disabled. Its tooltip is "<title> (<shortcut>)".
class FooterButton final : public QAbstractButton {
public:
    FooterButton(const PaletteFooterItem& item, QWidget* parent);
    PaletteCommand command() const { return command_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    PaletteCommand command_;
    QString shortcut_;
    bool hovered_ = false;
};

// "Navigate" with an up and down arrow: a hint, not a button.
class NavigateHint final : public QWidget {
public:
    explicit NavigateHint(QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A button that reads as a link: its text in the palette's link colour, no frame.
class LinkButton final : public QPushButton {
public:
    LinkButton(const QString& text, QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A full-size state: icon, title, message and its buttons, centred.
class EmptyStateView final : public QWidget {
public:
    using Perform = std::function<void(const PaletteStateAction&)>;
    EmptyStateView(Perform perform, QWidget* parent);
    void show(const PaletteContentState& state);
    // The state's buttons, top to bottom.
    QList<QPushButton*> buttons() const;
    // Has a screen reader speak the state's title (and its message), the keyboard staying
    // where it is.
    void speak();
    QLabel* title() const { return title_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    Perform perform_;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* actions_ = nullptr;
    QVBoxLayout* actionsLayout_ = nullptr;
    QList<QPushButton*> buttons_;
    std::string_view iconName_;
};

// One suggestion for the search field, drawn as a chip; the focused one has a ring.
class SuggestionChip final : public QAbstractButton {
public:
    SuggestionChip(const QString& text, QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered_ = false;
};

// The search field's suggestions as a row of chips under it, in the window's layout: they
// never cover the prompt list and never take the list's keys. A click chooses one; from the
// field, Alt+Down moves the keyboard into the row, where Left and Right move, Return or Space
// chooses, and Escape, Up, Down or Tab go back to the field. Chips that do not fit are left out.
class SuggestionStrip final : public QWidget {
public:
    using Choose = std::function<void(const QString&)>;
    // `field` gets the keyboard back, and any text typed while a chip has it.
    SuggestionStrip(Choose choose, QWidget* field, QWidget* parent);
    // Shown while there is any suggestion.
    void setSuggestions(const QStringList& texts);
    QStringList suggestions() const { return texts_; }
    // The chips on screen, in order.
    QList<SuggestionChip*> shownChips() const;
    // Gives the first chip the keyboard; false when none is shown.
    bool enter();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
    void leave();

    Choose choose_;
    QWidget* field_;
    QLabel* caption_ = nullptr;
    QList<SuggestionChip*> chips_;
    QStringList texts_;
};

// One line of text, cut with an ellipsis when it does not fit; the whole text is its tooltip.
class ElidedLine final : public QWidget {
public:
    explicit ElidedLine(QWidget* parent);
    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

}  // namespace velto::app::paletteparts
