/*
 * Supplies building blocks for sheets: fonts scaled from a base font, labels in a dimmed secondary
 * colour, vector symbols, and custom-painted widgets for segmented choices, dividers, links, busy
 * spinners and framed editors. Every symbol is drawn by paintSymbol, which both SymbolLabel and
 * symbolIcon call, so a symbol looks the same as a widget and as an icon. Most widgets read their
 * palette while painting, so they follow palette changes. Secondary labels are the exception: an
 * event filter keeps their colour current.
 */
#include "app/views/SheetParts.hpp"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/views/AccessibleNames.hpp"

namespace velto::app::sheetparts {

namespace {

// The size moves by delta points but never goes below minimum. A pixel-sized font has both numbers
// scaled by 4/3, the point-to-pixel ratio at 96 dpi, so delta -1.5 with minimum 7.5 becomes -2
// pixels with a floor of 10. A font with neither size set keeps its size and takes only the
// weight.
QFont sized(const QFont& base, double delta, double minimum, QFont::Weight weight) {
    QFont font = base;
    if (base.pointSizeF() > 0) {
        font.setPointSizeF(std::max(minimum, base.pointSizeF() + delta));
    } else if (base.pixelSize() > 0) {
        font.setPixelSize(std::max(static_cast<int>(std::lround(minimum * 4 / 3)),
                                   base.pixelSize() + static_cast<int>(std::lround(delta * 4 / 3))));
    }
    font.setWeight(weight);
    return font;
}

// A four-pointed star with its points on the box's edges.
QPainterPath sparkle(const QRectF& box) {
    const QPointF c = box.center();
    const double rx = box.width() / 2, ry = box.height() / 2;
    // Each curve's control point lies this fraction of the radius out along the diagonal. At 0.5
    // the sides would be straight, a diamond; below that they curve inward into points.
    const double waist = 0.28;
    QPainterPath path(QPointF(c.x(), c.y() - ry));
    path.quadTo(QPointF(c.x() + rx * waist, c.y() - ry * waist), QPointF(c.x() + rx, c.y()));
    path.quadTo(QPointF(c.x() + rx * waist, c.y() + ry * waist), QPointF(c.x(), c.y() + ry));
    path.quadTo(QPointF(c.x() - rx * waist, c.y() + ry * waist), QPointF(c.x() - rx, c.y()));
    path.quadTo(QPointF(c.x() - rx * waist, c.y() - ry * waist), QPointF(c.x(), c.y() - ry));
    return path;
}

// A page with a folded corner.
QPainterPath page(const QRectF& box) {
    // The corner is cut at 45 degrees, stepping in and dropping by the same fold. For a box 20
    // wide at x 0, the cut runs from x 13 on the top edge down 7 on the right edge.
    const double fold = box.width() * 0.35;
    QPainterPath path(box.topLeft());
    path.lineTo(box.right() - fold, box.top());
    path.lineTo(box.right(), box.top() + fold);
    path.lineTo(box.bottomRight());
    path.lineTo(box.bottomLeft());
    path.closeSubpath();
    return path;
}

// Three lines through the centre, 60 degrees apart and starting vertical, make six spokes.
void drawAsterisk(QPainter& painter, const QPointF& centre, double radius) {
    for (int spoke = 0; spoke < 3; ++spoke) {
        const double angle = std::numbers::pi / 2 + spoke * std::numbers::pi / 3;
        const QPointF offset(radius * std::cos(angle), radius * std::sin(angle));
        painter.drawLine(centre - offset, centre + offset);
    }
}

// The bar covers the top 58% of the box, and the dot's centre sits half a stroke above the bottom.
// The changed pen and brush are undone by paintSymbol's restore.
void drawExclamation(QPainter& painter, const QRectF& box, const QColor& colour, double stroke) {
    const double x = box.center().x();
    painter.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(x, box.top()), QPointF(x, box.top() + box.height() * 0.58));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(x, box.bottom() - stroke / 2), stroke * 0.62, stroke * 0.62);
}

// Drawing happens in a square of side s, the smaller side of area, centred in it, so symbols never
// stretch. The stroke is s / 11 but at least 1.2: about 1.64 at 18 and 2 at 22.
void paintSymbol(QPainter& painter, const QRectF& area, Symbol symbol, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(area.width(), area.height());
    const QRectF box(area.center().x() - s / 2, area.center().y() - s / 2, s, s);
    const double stroke = std::max(1.2, s / 11);
    const QPen pen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QRectF inner =
        box.adjusted(stroke / 2 + s * 0.04, stroke / 2 + s * 0.04, -stroke / 2 - s * 0.04, -stroke / 2 - s * 0.04);
    switch (symbol) {
        case Symbol::asterisk:
            painter.setPen(QPen(colour, stroke * 1.1, Qt::SolidLine, Qt::RoundCap));
            drawAsterisk(painter, box.center(), s * 0.36);
            break;
        case Symbol::asteriskCircle:
            painter.setPen(pen);
            painter.drawEllipse(inner);
            drawAsterisk(painter, box.center(), s * 0.22);
            break;
        case Symbol::exclamationCircle:
            painter.setPen(pen);
            painter.drawEllipse(inner);
            drawExclamation(painter, box.adjusted(s * 0.3, s * 0.24, -s * 0.3, -s * 0.24), colour, stroke);
            break;
        case Symbol::exclamationTriangle: {
            QPainterPath triangle(QPointF(box.center().x(), box.top() + s * 0.06));
            triangle.lineTo(box.right() - s * 0.02, box.bottom() - s * 0.08);
            triangle.lineTo(box.left() + s * 0.02, box.bottom() - s * 0.08);
            triangle.closeSubpath();
            painter.setPen(QPen(colour, stroke * 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(colour);
            painter.drawPath(triangle);
            // The mark is cut out of the filled triangle.
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            // Under CompositionMode_Clear the colour has no effect, and every pixel the mark
            // covers is cleared.
            drawExclamation(painter, box.adjusted(s * 0.4, s * 0.34, -s * 0.4, -s * 0.16), Qt::black, stroke);
            break;
        }
        case Symbol::sparkles:
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            // A large star at the lower left, 72% of s wide, and a small one at the top right from
            // 62%, so the two overlap a little.
            painter.drawPath(sparkle(QRectF(box.left(), box.top() + s * 0.2, s * 0.72, s * 0.8)));
            painter.drawPath(sparkle(QRectF(box.left() + s * 0.62, box.top(), s * 0.38, s * 0.42)));
            break;
        case Symbol::document: {
            painter.setPen(pen);
            const QRectF sheet = inner.adjusted(s * 0.12, 0, -s * 0.12, 0);
            painter.drawPath(page(sheet));
            for (int line = 0; line < 3; ++line) {
                const double y = sheet.top() + sheet.height() * (0.45 + line * 0.17);
                painter.drawLine(QPointF(sheet.left() + s * 0.14, y), QPointF(sheet.right() - s * 0.14, y));
            }
            break;
        }
        case Symbol::documents: {
            painter.setPen(pen);
            const QRectF back =
                QRectF(inner.left() + s * 0.04, inner.top(), inner.width() * 0.62, inner.height() * 0.74);
            // Shifting by 26% of the height puts the front card's bottom on the inner box's bottom
            // (0.74 + 0.26 = 1).
            const QRectF front = back.translated(inner.width() * 0.3, inner.height() * 0.26);
            QPainterPath behind;
            behind.addRoundedRect(back, s * 0.06, s * 0.06);
            QPainterPath before;
            before.addRoundedRect(front, s * 0.06, s * 0.06);
            // The back card is drawn with the front card cut out, so its outline stops where the
            // front card covers it instead of crossing it.
            painter.drawPath(behind.subtracted(before));
            painter.drawPath(before);
            break;
        }
    }
    painter.restore();
}

// Keeps a label's text in the secondary colour of the palette it would have otherwise:
// its parent's (or the application's), again whenever that palette changes.
class SecondaryText final : public QObject {
public:
    // The filter is the widget's child and dies with it. The colour is applied at once, not only
    // after the first change.
    explicit SecondaryText(QWidget* widget) : QObject(widget) { apply(widget); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
            apply(static_cast<QWidget*>(watched));
        }
        return false;
    }

private:
    static void apply(QWidget* widget) {
        const QWidget* parent = widget->parentWidget();
        // The source is the parent's palette, not the widget's. The widget's own palette already
        // holds the dimmed colour after the first call and would be dimmed again. All three colour
        // groups are set to 60%, so the label dims alike in active, inactive and disabled windows.
        const QPalette natural = parent ? parent->palette() : QApplication::palette(widget);
        QPalette palette = widget->palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::WindowText, withOpacity(natural.color(group, QPalette::WindowText), 0.6));
        }
        // Setting an equal palette sends no further change, so this settles.
        if (palette != widget->palette()) widget->setPalette(palette);
    }
};

// One choice of a SegmentedControl.
class Segment final : public QPushButton {
public:
    // Checkable, so the button group keeps one segment checked. Not auto-default, so it never
    // becomes the dialog's default button. Hover is on, so entering and leaving repaint the hover
    // shade.
    Segment(const QString& text, QWidget* parent) : QPushButton(text, parent) {
        setCheckable(true);
        setAutoDefault(false);
        setFlat(true);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return fontMetrics().size(Qt::TextSingleLine, text()) + QSize(20, 10); }

protected:
    // A checked segment fills with the active highlight, even in an inactive window, and draws its
    // text in highlighted-text colour. An unchecked segment is shaded only under the mouse. On a
    // checked segment the focus ring uses dimmed highlighted text, so it shows against the fill.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        const QColor text = palette().color(QPalette::WindowText);
        painter.setPen(Qt::NoPen);
        if (isChecked()) {
            painter.setBrush(palette().color(QPalette::Active, QPalette::Highlight));
            painter.drawRoundedRect(box, 4, 4);
        } else if (underMouse()) {
            painter.setBrush(withOpacity(text, 0.08));
            painter.drawRoundedRect(box, 4, 4);
        }
        if (hasFocus()) {
            painter.setPen(QPen(isChecked() ? withOpacity(palette().color(QPalette::HighlightedText), 0.7)
                                            : palette().color(QPalette::Highlight),
                                1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
        }
        painter.setPen(isChecked() ? palette().color(QPalette::Active, QPalette::HighlightedText) : text);
        painter.drawText(rect(), Qt::AlignCenter, this->text());
    }
};

}  // namespace

// Each style offsets the base size and has a floor. With an 8-point base, these give 9 for the
// headline, and 8, 7.5 and 7 for the smaller styles: floors where the offset would go lower.
QFont headlineFont(const QFont& base) { return sized(base, 1, 9, QFont::DemiBold); }

QFont subheadlineFont(const QFont& base, QFont::Weight weight) { return sized(base, -0.5, 8, weight); }

QFont captionFont(const QFont& base, QFont::Weight weight) { return sized(base, -1.5, 7.5, weight); }

QFont caption2Font(const QFont& base, QFont::Weight weight) { return sized(base, -2, 7, weight); }

void makeSecondary(QWidget* label) { label->installEventFilter(new SecondaryText(label)); }

QLabel* label(const QString& text, const QFont& font, bool isSecondary, QWidget* parent) {
    auto* result = plainLabel(text, parent);
    result->setFont(font);
    if (isSecondary) makeSecondary(result);
    return result;
}

// Rendered at ratios 1 and 2, so a 16-pixel icon holds a 16×16 and a 32×32 pixmap with the same
// logical size. The fill is needed because a new pixmap's contents are undefined.
QIcon symbolIcon(Symbol symbol, const QColor& colour, int size) {
    QIcon icon;
    for (const double ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintSymbol(painter, QRectF(0, 0, size, size), symbol, colour);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

SymbolLabel::SymbolLabel(Symbol symbol, int size, QWidget* parent) : QWidget(parent), symbol_(symbol), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolLabel::setSymbol(Symbol symbol) {
    if (symbol_ == symbol) return;
    symbol_ = symbol;
    update();
}

void SymbolLabel::setColour(std::optional<QColor> colour) {
    colour_ = std::move(colour);
    update();
}

QSize SymbolLabel::sizeHint() const { return {size_, size_}; }

void SymbolLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // With no colour set, the colour comes from secondaryText for the current palette on every
    // paint, so it tracks palette changes.
    paintSymbol(painter, QRectF(rect()), symbol_, colour_.value_or(secondaryText(palette())));
}

// QButtonGroup is exclusive by default, so checking one segment unchecks the rest. The row has no
// margins or spacing, so segments share one rounded background.
SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
}

QAbstractButton* SegmentedControl::addSegment(const QString& text, int id) {
    auto* segment = new Segment(text, this);
    exposeAsChoice(segment);
    group_->addButton(segment, id);
    layout()->addWidget(segment);
    return segment;
}

// Only the background is drawn here: a 5% fill and an 18% border of the text colour, inset half a
// pixel so the 1-pixel line falls on whole pixels.
void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor text = palette().color(QPalette::WindowText);
    painter.setPen(QPen(withOpacity(text, 0.18), 1));
    painter.setBrush(withOpacity(text, 0.05));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

Divider::Divider(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); }

QSize Divider::sizeHint() const { return {1, 1}; }

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(palette().color(QPalette::WindowText), 0.14));
}

LinkButton::LinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFlat(true);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    exposeAsLink(this);
}

QSize LinkButton::sizeHint() const {
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    return text + QSize(6, 4);
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont font = this->font();
    font.setUnderline(underMouse());
    painter.setFont(font);
    // A disabled link uses the disabled text colour instead of the link colour, so it no longer
    // looks clickable.
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.setPen(palette().color(group, isEnabled() ? QPalette::Link : QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        // Drawn here, not by the style: some styles show a focus frame only now and then.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
    }
}

// The button's current icon is kept to restore when busy ends. Each 80 ms tick turns the arc 30
// degrees: a full turn every 12 frames, or 960 ms.
BusyIndicator::BusyIndicator(QAbstractButton* button)
    : QObject(button), button_(button), timer_(new QTimer(this)), idleIcon_(button->icon()) {
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        drawFrame();
    });
}

// While busy, the icon is only stored, so the spinner frames aren't overwritten until busy ends.
void BusyIndicator::setIdleIcon(const QIcon& icon) {
    idleIcon_ = icon;
    if (!isBusy()) button_->setIcon(icon);
}

// Busy means the timer is running. The first frame is drawn at once, so the spinner appears
// without waiting a tick.
void BusyIndicator::setBusy(bool busy) {
    if (busy == isBusy()) return;
    if (busy) {
        angle_ = 0;
        drawFrame();
        timer_->start();
    } else {
        timer_->stop();
        button_->setIcon(idleIcon_);
    }
}

bool BusyIndicator::isBusy() const { return timer_->isActive(); }

// A 270-degree arc leaves a quarter gap and is rotated by angle_. Qt's angles are sixteenths of a
// degree and count counter-clockwise, so the negative start turns the arc clockwise. The stroke is
// an eighth of the icon height, at least 1.5.
void BusyIndicator::drawFrame() {
    const int size = button_->iconSize().height();
    const double ratio = button_->devicePixelRatioF();
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double stroke = std::max(1.5, size / 8.0);
    painter.setPen(QPen(button_->palette().color(QPalette::ButtonText), stroke, Qt::SolidLine, Qt::RoundCap));
    const QRectF arc = QRectF(0, 0, size, size).adjusted(stroke, stroke, -stroke, -stroke);
    painter.drawArc(arc, -angle_ * 16, 270 * 16);
    painter.end();
    button_->setIcon(QIcon(pixmap));
}

// The editor is inset on every side, so the frame's outline and tint show around it. Watching the
// editor's events lets the outline follow its focus.
EditorFrame::EditorFrame(QWidget* editor, int cornerRadius, int inset, QWidget* parent)
    : QWidget(parent), editor_(editor), radius_(cornerRadius) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->addWidget(editor);
    editor->installEventFilter(this);
}

void EditorFrame::setHasIssue(bool hasIssue) {
    if (hasIssue_ == hasIssue) return;
    hasIssue_ = hasIssue;
    update();
}

void EditorFrame::setEditorLabel(const QString& text) {
    // Qt relates a control to the labels among its siblings, and the editor's are in this
    // frame: a twin of the label shown outside, never on screen, labels it here.
    auto* twin = findChild<QLabel*>(QStringLiteral("editorLabel"), Qt::FindDirectChildrenOnly);
    // The twin is made once and later found by name, so repeated calls only change its text.
    if (!twin) {
        twin = new QLabel(this);
        twin->setObjectName(QStringLiteral("editorLabel"));
        twin->setBuddy(editor_);
        twin->hide();
    }
    twin->setText(text);
}

// Repaints are needed because paintEvent reads the editor's focus. The event itself is always
// passed on.
bool EditorFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
}

// Focus wins over an issue. A focused editor gets a 2-pixel highlight outline. Otherwise an issue
// gives a 2-pixel outline in errorRed at 70%, and the plain case is 1 pixel at 10% of the text
// colour. The box is inset by half the width, so the stroke stays inside the widget.
void EditorFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor text = palette().color(QPalette::WindowText);
    QColor outline = withOpacity(text, 0.10);
    double width = 1;
    if (editor_->hasFocus()) {
        outline = palette().color(QPalette::Highlight);
        width = 2;
    } else if (hasIssue_) {
        outline = withOpacity(errorRed(palette()), 0.7);
        width = 2;
    }
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setPen(QPen(outline, width));
    painter.setBrush(withOpacity(text, 0.04));
    painter.drawRoundedRect(box, radius_, radius_);
}

// The frame and both background fills are removed, so whatever is painted behind the editor, such
// as an EditorFrame's tint, shows through.
void makeTransparent(QAbstractScrollArea* editor) {
    editor->setFrameShape(QFrame::NoFrame);
    editor->viewport()->setAutoFillBackground(false);
    editor->setAutoFillBackground(false);
}

}  // namespace velto::app::sheetparts
