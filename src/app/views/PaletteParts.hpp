#pragma once

// The palette's small painted parts: the footer's buttons with their keycaps, its
// navigation hint, the link-style button and the full-size state with its buttons. Each
// reads its colours from its palette when it paints, so it follows a light or dark desktop.

#include <QAbstractButton>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <vector>

#include "app/model/PaletteContent.hpp"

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
    std::string_view iconName_;
};

}  // namespace velto::app::paletteparts
