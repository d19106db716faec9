#include "app/views/Styling.hpp"

#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QWidget>

namespace velto::app {

namespace {

// Paints the panel before the widget paints itself; owned by the widget.
class GlassPanel final : public QObject {
public:
    GlassPanel(QWidget* widget, int cornerRadius) : QObject(widget), radius_(cornerRadius) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* widget = static_cast<QWidget*>(watched);
            QPainter painter(widget);
            painter.setRenderHint(QPainter::Antialiasing);
            const QPalette& palette = widget->palette();
            painter.setPen(QPen(palette.color(QPalette::Mid), 1));
            painter.setBrush(palette.color(QPalette::AlternateBase));
            painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
        }
        return false;
    }

private:
    int radius_;
};

// Fills the button with its palette's highlight colour, again whenever its palette changes:
// a top-level button hears of an application palette change, a button inside a window only
// of its own palette change.
class ProminentButton final : public QObject {
public:
    explicit ProminentButton(QPushButton* button) : QObject(button) { restyle(button); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
            restyle(static_cast<QPushButton*>(watched));
        }
        return false;
    }

private:
    static void restyle(QPushButton* button) {
        QPalette palette = button->palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::Button, palette.color(group, QPalette::Highlight));
            palette.setColor(group, QPalette::ButtonText, palette.color(group, QPalette::HighlightedText));
        }
        // Setting an equal palette sends no further change, so this settles.
        if (palette != button->palette()) button->setPalette(palette);
    }
};

}  // namespace

void veltoWindowResizeAnchor(QWidget*, Qt::Alignment) {}

void veltoGlassEffect(QWidget* widget, int cornerRadius) {
    widget->setAutoFillBackground(false);
    widget->installEventFilter(new GlassPanel(widget, cornerRadius));
}

void veltoGlassProminentButtonStyle(QPushButton* button) {
    button->installEventFilter(new ProminentButton(button));
}

void veltoSoftScrollEdgeEffect(QAbstractScrollArea*) {}

}  // namespace velto::app
