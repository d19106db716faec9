#pragma once

#include <QAbstractButton>

namespace velto::app::palette {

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

}  // namespace velto::app::palette
