#pragma once

// Pieces the share menu, the gist list and the tribe share sheet are drawn with: their
// symbols, the secondary and accent colours of the current palette, text sizes, a spinning
// progress indicator, the "Need Help?" entries and the result alerts.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <string_view>

#include "app/model/sharing/GistSharing.hpp"
#include "app/views/ViewBasics.hpp"

class QDialog;
class QHBoxLayout;
class QLabel;
class QMenu;
class QVBoxLayout;
class QTimer;
class QToolButton;

namespace velto::app::sharingparts {

// Orange and blue that read on the window's background, light or dark.
QColor orangeColour(const QPalette& palette);
QColor blueColour(const QPalette& palette);

enum class TextStyle { largeTitle, title3, headline, body, callout, caption };
// `base` scaled to the style (relative to body text), with its weight.
QFont styledFont(const QFont& base, TextStyle style);

enum class Symbol {
    share,
    copy,
    copyFilled,
    link,
    forwardCircle,
    lifepreserver,
    wrench,
    lock,
    globe,
    gear,
    personAdd,
    reload,
    browser,
    trash,
    warning,
    documentSearch,
    people,
    shield,
};
// The symbol in `tint`: the icon theme's symbolic icon when it has one, else Velto's drawing.
QIcon symbol(Symbol symbol, const QColor& tint);

// One frame of a spinning progress indicator: an open arc `size` pixels square, turned by
// `angle` degrees.
QPixmap spinnerFrame(int size, int angle, const QColor& colour, qreal devicePixelRatio = 1.0);

// A spinning progress indicator that turns only while it is visible.
class Spinner final : public QWidget {
public:
    explicit Spinner(int size, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int size_;
    int angle_ = 0;
    QTimer* timer_;
};

// A label whose `code` spans (between backticks) are set in the monospaced font.
QLabel* inlineCodeLabel(std::string_view text, QWidget* parent = nullptr);

// Opens the support window from a view's model for as long as that model exists.
template <class Model>
std::function<void(SupportFlowStep)> helpOpener(Model* model) {
    return [model = QPointer<Model>(model)](SupportFlowStep step) {
        if (model) model->openHelp(step);
    };
}

// "Sharing Quick Fix" and "Sharing Diagnostics" with their symbols, each calling `open`.
void addSharingHelpItems(QMenu* menu, const std::function<void(SupportFlowStep)>& open);
// The toolbar's "Need Help?" menu button holding those two entries.
QToolButton* needHelpButton(QWidget* parent, const std::function<void(SupportFlowStep)>& open);

// Makes `sheet` a window-modal sheet that deletes itself once closed, with its title and
// sizes; returns its layout, a column without margins.
QVBoxLayout* setUpSheet(QDialog* sheet, const QString& title, QSize minimum, QSize initial);

// The top bar of a sharing sheet: the dismissing button (it rejects the sheet), the title in
// the middle and "Need Help?"; the sheet's own action goes at the end of `row`.
struct SheetToolbar {
    QWidget* bar;
    QHBoxLayout* row;
};
SheetToolbar sheetToolbar(QDialog* sheet, const QString& dismissTitle, const QString& title,
                          const std::function<void(SupportFlowStep)>& openHelp);

// Shows `alert` as a window-modal message box over `parent`'s window (opened, not run
// modally); `answered` learns the button that closed it, the cancel button when it was
// closed any other way. The box deletes itself once closed.
void showSharingAlert(QWidget* parent, const SharingAlert& alert, std::function<void(AlertButton)> answered);

}  // namespace velto::app::sharingparts
