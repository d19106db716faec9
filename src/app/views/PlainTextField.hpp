#pragma once

// The multi-line text field every editor of the application is made of: a paste with
// nothing to paste (an X clipboard or selection whose owner has gone offers no formats at
// all, and Qt 6.4's QPlainTextEdit crashes on that) does nothing.

#include <QPlainTextEdit>

namespace velto::app {

class PlainTextField : public QPlainTextEdit {
public:
    explicit PlainTextField(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace velto::app
