// velto-bench-trivial-window [--stay]: the least a Qt Widgets program does to show a window,
// an empty 600×400 one. Writes "shown" to standard error once its first paint has reached
// the screen (the moment velto-app logs for its palette) and ends; with --stay it keeps
// running until it is ended, so that its resident memory can be read.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

class Window final : public QWidget {
public:
    explicit Window(bool stay) : stay_(stay) {}

protected:
    void paintEvent(QPaintEvent*) override {
        if (reported_) return;
        reported_ = true;
        QTimer::singleShot(0, this, [this] {
            std::fputs("shown\n", stderr);
            std::fflush(stderr);
            if (!stay_) QApplication::quit();
        });
    }

private:
    bool stay_;
    bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    const bool stay = argc > 1 && std::strcmp(argv[1], "--stay") == 0;
    QApplication application(argc, argv);
    Window window(stay);
    window.resize(600, 400);
    window.show();
    return QApplication::exec();
}
