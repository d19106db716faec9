#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "app/views/SheetText.hpp"
#include "app/views/ViewBasics.hpp"

namespace velto::app::sheet {
namespace {

// A secondary label stays a faded form of the text colour around it, through a switch
// between a light and a dark palette, whether it was made before or after joining its window.
TEST(SecondaryText, FollowsThePaletteOfItsWindow) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* inside = new QLabel("Caption", &window);
    makeSecondary(inside);
    auto* adopted = new QLabel("Caption");
    makeSecondary(adopted);
    layout->addWidget(inside);
    layout->addWidget(adopted);

    for (const QColor text : {QColor(20, 20, 20), QColor(235, 235, 235)}) {
        QPalette palette = window.palette();
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Window, text.lightness() > 128 ? QColor(30, 30, 30) : QColor(245, 245, 245));
        window.setPalette(palette);
        for (const QLabel* label : {inside, adopted}) {
            EXPECT_EQ(label->palette().color(QPalette::WindowText), withOpacity(text, 0.6));
            EXPECT_EQ(label->palette().color(QPalette::Window), palette.color(QPalette::Window));
        }
    }
}

}  // namespace
}  // namespace velto::app::sheet
