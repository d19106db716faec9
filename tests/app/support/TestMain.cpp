// GoogleTest main for the application's tests: a Qt application object exists for the
// whole run (QApplication for widgets, QCoreApplication for the model).
#include <gtest/gtest.h>

#include <QDeadlineTimer>

#include <cstdlib>

#include "app/model/Background.hpp"

#if VELTO_TEST_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#if VELTO_TEST_GUI
    // Widgets need a platform; without an X server they get Qt's offscreen one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
#else
    QCoreApplication application(argc, argv);
#endif
    const int status = RUN_ALL_TESTS();
    // As the application quits: work a test left behind ends before the application object
    // it answers to goes; work that still hangs then is left to the end of the process.
    if (!velto::app::finishBackgroundWork(QDeadlineTimer(10000))) std::_Exit(status);
    return status;
}
