#pragma once

// Whether the desktop has a system tray, followed while Velto runs: a panel that ends takes
// its tray along, and one that starts again brings it back. On X11 a tray that starts says so
// to every client, and one that ends destroys the window Qt's icon watches; elsewhere the
// presence stays what it was at start.

#include <QAbstractNativeEventFilter>
#include <QObject>

namespace velto::app {

class TrayPresence final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // `present`: what the start found.
    explicit TrayPresence(bool present, QObject* parent = nullptr);
    ~TrayPresence() override;

    bool present() const { return present_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void changed(bool present);

private:
    void lookAgain();

    bool present_;
    bool lookQueued_ = false;
};

}  // namespace velto::app
