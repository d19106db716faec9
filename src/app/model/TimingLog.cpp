/*
 * Defines the timing category, with only warnings and above on by default.
 */
#include "app/model/TimingLog.hpp"

namespace velto::app {

Q_LOGGING_CATEGORY(timingLog, "velto.app.timing", QtWarningMsg)

}  // namespace velto::app
