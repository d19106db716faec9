#include "app/views/PlainTextField.hpp"

#include <QMimeData>

namespace velto::app {

namespace {

// A selection nobody owns any more still hands Qt a QMimeData, one without a single format.
bool hasSomethingToPaste(const QMimeData* source) { return source && !source->formats().isEmpty(); }

}  // namespace

bool PlainTextField::canInsertFromMimeData(const QMimeData* source) const {
    return hasSomethingToPaste(source) && QPlainTextEdit::canInsertFromMimeData(source);
}

void PlainTextField::insertFromMimeData(const QMimeData* source) {
    if (hasSomethingToPaste(source)) QPlainTextEdit::insertFromMimeData(source);
}

}  // namespace velto::app
