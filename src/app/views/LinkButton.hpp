#pragma once

#include <QPushButton>

namespace velto::app {

// A button that reads as a link: its text in the palette's link colour, no frame, a pointing
// hand, and a link for a screen reader. Its look depends on where it stands:
// - `inText` (the sheets, Settings): as tight as its text, underlined while hovered, framed
//   while it has the keyboard focus (some styles show a focus frame only now and then),
//   greyed while disabled;
// - `stateAction` (the palette's full-size states, centred under the message): a little
//   roomier, underlined while hovered or focused, in the visited-link colour while pressed.
class LinkButton final : public QPushButton {
public:
    enum class Look { inText, stateAction };

    explicit LinkButton(const QString& text, QWidget* parent = nullptr, Look look = Look::inText);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
};

}  // namespace velto::app
