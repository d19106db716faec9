#pragma once

// The symbols of the share menu, the gist list and the tribe share sheet.

#include <QColor>
#include <QIcon>

namespace velto::app::sharing {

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

}  // namespace velto::app::sharing
