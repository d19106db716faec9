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
// of its own palette change. The button is painted here rather than by the style, since
// styles such as Fusion lighten and desaturate a button colour until light text on it no
// longer reads.
class ProminentButton final : public QObject {
public:
    explicit ProminentButton(QPushButton* button) : QObject(button) {
        button->setAttribute(Qt::WA_Hover);
        restyle(button);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
            restyle(static_cast<QPushButton*>(watched));
        }
        if (event->type() == QEvent::Paint) {
            paint(static_cast<QPushButton*>(watched));
            return true;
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

    static void paint(QPushButton* button) {
        QPainter painter(button);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& palette = button->palette();
        const bool enabled = button->isEnabled();
        QColor fill = palette.color(QPalette::Button);
        QColor text = palette.color(QPalette::ButtonText);
        if (!enabled) {
            // A neutral pill with faded text, on a light and on a dark window alike.
            fill = palette.color(QPalette::Active, QPalette::WindowText);
            fill.setAlphaF(0.10F);
            text = palette.color(QPalette::Active, QPalette::WindowText);
            text.setAlphaF(0.45F);
        } else if (button->isDown()) {
            fill = fill.darker(115);
        } else if (button->underMouse()) {
            fill = fill.lighter(110);
        }
        const QRectF frame = QRectF(button->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(frame, 6, 6);
        if (button->hasFocus()) {
            QColor ring = text;
            ring.setAlphaF(0.6F);
            painter.setPen(QPen(ring, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(frame.adjusted(2, 2, -2, -2), 4, 4);
        }

        // The icon and the text, side by side in the middle.
        const QIcon icon = button->icon();
        const QSize iconSize = icon.isNull() ? QSize(0, 0) : button->iconSize();
        const QFontMetrics metrics = button->fontMetrics();
        const int gap = icon.isNull() || button->text().isEmpty() ? 0 : 6;
        const int width = iconSize.width() + gap + metrics.horizontalAdvance(button->text());
        int x = (button->width() - width) / 2;
        if (!icon.isNull()) {
            QPixmap pixmap = icon.pixmap(iconSize, button->devicePixelRatioF());
            if (!enabled) {
                // The icon fades with the text.
                QPainter tint(&pixmap);
                tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
                tint.fillRect(pixmap.rect(), text);
            }
            painter.drawPixmap(QPoint(x, (button->height() - iconSize.height()) / 2), pixmap);
            x += iconSize.width() + gap;
        }
        painter.setPen(text);
        painter.drawText(QRect(x, 0, button->width() - x, button->height()), Qt::AlignLeft | Qt::AlignVCenter,
                         button->text());
    }
};

}  // namespace

void veltoGlassEffect(QWidget* widget, int cornerRadius) {
    widget->setAutoFillBackground(false);
    widget->installEventFilter(new GlassPanel(widget, cornerRadius));
}

void veltoGlassProminentButtonStyle(QPushButton* button) {
    button->installEventFilter(new ProminentButton(button));
}

}  // namespace velto::app
