#pragma once

// Moments that bench/compare times from outside the process (the palette shown with its
// list, a load landed), written to standard error only when asked for with
// QT_LOGGING_RULES="velto.app.timing.info=true". Otherwise each costs one flag test.

#include <QLoggingCategory>

namespace velto::app {

Q_DECLARE_LOGGING_CATEGORY(timingLog)

}  // namespace velto::app
