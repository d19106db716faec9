#pragma once

// The palette footer's buttons. It reads its colours from its palette when it paints, so it
// follows a light or dark desktop.

#include <QAbstractButton>

#include "app/model/palette/PaletteContent.hpp"

namespace velto::app::palette {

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

}  // namespace velto::app::palette
