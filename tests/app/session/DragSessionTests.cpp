// A selection dragged within a text field, on a real X server (inside run-in-session): the
// pointer is moved by xdotool, so Qt runs its own drag and drop to the field itself, which the
// offscreen platform cannot. The field holds a long line in pieces; what the move gives must
// be the text moved, its line breaks where they were, and one undo must bring it back.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <chrono>
#include <string>
#include <vector>

#include "app/views/PlainTextField.hpp"
#include "support/BackgroundProcess.hpp"
#include "support/DesktopSession.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;

// Where a person would put the pointer to grab the character at `position`: a little right of
// the cursor's place before it, on screen.
QPoint screenPointAt(PlainTextField& field, qsizetype position) {
    field.setCursorPosition(position);
    const QWidget& widget = field;
    const QRect cursor = widget.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    return field.mapToGlobal(cursor.center() + QPoint(2, 0));
}

// Presses at `from`, moves past Qt's drag distance, then to `to`, and lets go; keeps this
// process's events turning meanwhile (the drag runs in Qt's own loop inside them).
void dragWithThePointer(QPoint from, QPoint to) {
    const auto at = [](QPoint point) {
        return std::vector<std::string>{std::to_string(point.x()), std::to_string(point.y())};
    };
    std::vector<std::string> steps{"mousemove", "--sync"};
    for (const std::string& word : at(from)) steps.push_back(word);
    steps.insert(steps.end(), {"sleep", "0.3", "mousedown", "1", "sleep", "0.3", "mousemove", "--sync"});
    for (const std::string& word : at(from + QPoint(12, 12))) steps.push_back(word);
    steps.insert(steps.end(), {"sleep", "0.3", "mousemove", "--sync"});
    for (const std::string& word : at(to + QPoint(1, 0))) steps.push_back(word);
    steps.insert(steps.end(), {"sleep", "0.3", "mousemove", "--sync"});
    for (const std::string& word : at(to)) steps.push_back(word);
    steps.insert(steps.end(), {"sleep", "0.5", "mouseup", "1"});
    velto::testing::ProcessOptions options;
    options.inheritEnvironment = true;
    options.timeout = 30s;
    velto::testing::BackgroundProcess pointer(testing::sessionToolPath("xdotool"), steps, options);
    std::optional<int> status;
    for (int i = 0; i < 1500 && !status; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        status = pointer.waitForExit(10ms);
    }
    ASSERT_EQ(status, 0) << pointer.err();
    QApplication::processEvents();
}

TEST(DragWithinField, ASelectionAcrossTheCutsOfALongLineMovesWhole) {
    // A line of 1,500 characters between two short ones: it is held as two pieces, cut at 1,024.
    QString longLine;
    for (int i = 0; i < 1500; ++i) longLine.append(QLatin1Char(static_cast<char>('a' + i % 26)));
    const QString text = QStringLiteral("Intro:\n") + longLine + QStringLiteral("\nEnd");
    const qsizetype lineStart = 7;
    const qsizetype cut = lineStart + 1024;
    struct Case {
        const char* what;
        qsizetype from;
        qsizetype to;
        qsizetype grabAt;
        qsizetype dropAt;
    };
    const std::vector<Case> cases{
        {"from the line's start across the cut, to the end", lineStart, cut + 10, lineStart + 3, text.size()},
        {"from just after the cut into the next line, to the start", cut, text.size() - 2, cut + 3, 2},
        {"from the line before across the cut, to the last line", 3, cut + 40, 4, text.size() - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlainTextField field;
        field.resize(760, 560);
        field.move(20, 20);
        field.setText(text);
        field.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
        field.activateWindow();
        const QPoint grab = screenPointAt(field, c.grabAt);
        const QPoint drop = screenPointAt(field, c.dropAt);
        field.select(c.from, c.to);
        ASSERT_EQ(field.selectedText(), text.mid(c.from, c.to - c.from));

        dragWithThePointer(grab, drop);

        // What a plain editor gives: the selection taken out, and put in where it was dropped.
        QString expected = text;
        const QString moved = expected.mid(c.from, c.to - c.from);
        expected.remove(c.from, c.to - c.from);
        expected.insert(c.dropAt >= c.to ? c.dropAt - (c.to - c.from) : c.dropAt, moved);
        EXPECT_EQ(field.text().toStdString(), expected.toStdString());
        field.undo();
        EXPECT_EQ(field.text().toStdString(), text.toStdString()) << "one undo brings the text back";
    }
}

}  // namespace
}  // namespace velto::app
