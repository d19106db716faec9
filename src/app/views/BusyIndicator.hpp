#pragma once

#include <QIcon>
#include <QObject>

class QAbstractButton;
class QTimer;

namespace velto::app::sheet {

// Turns a button's icon into a spinning arc while busy, in the button's text colour, and
// gives the idle icon back afterwards.
class BusyIndicator final : public QObject {
public:
    explicit BusyIndicator(QAbstractButton* button);
    void setIdleIcon(const QIcon& icon);
    void setBusy(bool busy);
    bool isBusy() const;

private:
    void drawFrame();

    QAbstractButton* button_;
    QTimer* timer_;
    QIcon idleIcon_;
    int angle_ = 0;
};

}  // namespace velto::app::sheet
