// The multi-line text field (PlainTextField) with texts a model or a paste brings, offscreen:
//
//   showReply/<kind>   a read-only field (the answer box) given the text, then painted and
//                      taken to its end with Ctrl+End, as a person sees a reply arrive
//   pasteInto/<kind>   Ctrl+V of the text into an editable field (a `text` input), painted
//   typeInLongLine     one letter typed in the middle of a line of 1 Mi characters, painted
//
// Kinds: line1M and line8M (one line of 1 or 8 Mi characters), lines1M (1,048,576 lines of
// "a"), logLines (200,000 log lines, 7.6 MiB), escapes4M ("a" and BEL 4 Mi times: every other
// character shown as an escape). The time is per iteration; each iteration starts from an empty
// field.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <string>

#include "app/views/PlainTextField.hpp"

namespace velto::bench {
namespace {

using app::PlainTextField;

enum Kind { line1M, line8M, lines1M, logLines, escapes4M };

QString textOf(Kind kind) {
    switch (kind) {
        case line1M: return QString(1 << 20, QLatin1Char('q'));
        case line8M: return QString(8 << 20, QLatin1Char('q'));
        case lines1M: return QStringLiteral("a\n").repeated(1 << 20);
        case logLines: {
            QString lines;
            for (int i = 0; i < 200'000; ++i) {
                lines += QStringLiteral("2026-01-01T10:00:%1 worker[%2] handled GET /v1/items/%3 in %4 ms\n")
                             .arg(i % 60, 2, 10, QLatin1Char('0'))
                             .arg(i % 16)
                             .arg(i)
                             .arg(i % 977);
            }
            return lines;
        }
        case escapes4M: return QStringLiteral("a\x07").repeated(2 << 20);
    }
    return {};
}

const char* nameOf(Kind kind) {
    static const char* const names[] = {"line1M", "line8M", "lines1M", "logLines", "escapes4M"};
    return names[kind];
}

void showReply(benchmark::State& state, Kind kind) {
    const QString text = textOf(kind);
    for (auto _ : state) {
        state.PauseTiming();
        PlainTextField field;
        field.setReadOnly(true);
        field.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        field.resize(520, 560);
        field.show();
        QApplication::processEvents();
        state.ResumeTiming();
        field.setText(text);
        field.repaint();
        QTest::keyClick(&field, Qt::Key_End, Qt::ControlModifier);
        field.repaint();
        QApplication::processEvents();
    }
}

void pasteInto(benchmark::State& state, Kind kind) {
    QApplication::clipboard()->setText(textOf(kind));
    for (auto _ : state) {
        state.PauseTiming();
        PlainTextField field;
        field.resize(300, 120);
        field.show();
        QApplication::processEvents();
        state.ResumeTiming();
        QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
        field.repaint();
        QApplication::processEvents();
    }
}

void typeInLongLine(benchmark::State& state) {
    PlainTextField field;
    field.resize(300, 120);
    field.show();
    field.setText(QString(1 << 20, QLatin1Char('q')));
    field.setCursorPosition(1 << 19);
    for (auto _ : state) {
        QTest::keyClick(&field, Qt::Key_X);
        field.repaint();
        QApplication::processEvents();
    }
}

}  // namespace
}  // namespace velto::bench

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    using namespace velto::bench;
    for (const Kind kind : {line1M, line8M, lines1M, logLines, escapes4M}) {
        benchmark::RegisterBenchmark((std::string("showReply/") + nameOf(kind)).c_str(), showReply, kind)
            ->Unit(benchmark::kMillisecond);
    }
    for (const Kind kind : {line1M, logLines}) {
        benchmark::RegisterBenchmark((std::string("pasteInto/") + nameOf(kind)).c_str(), pasteInto, kind)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("typeInLongLine", typeInLongLine)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
