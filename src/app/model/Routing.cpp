/*
 * Each call posts its open-window request at once and schedules the follow-up post on the
 * scheduler.
 */
#include "app/model/Routing.hpp"

#include <string>

namespace velto::app {

void dispatchPaletteAction(NotificationCenter& center, Scheduler& scheduler, std::string_view name,
                           std::chrono::milliseconds delay) {
    center.post(notification::requestOpenPaletteWindow);
    // The center is captured by reference, so it must outlive the delay. The name is copied
    // because the string_view may not live that long.
    scheduler.schedule(delay, [&center, name = std::string(name)] { center.post(name); });
}

void dispatchSupportRoute(NotificationCenter& center, Scheduler& scheduler, SupportRouteContext context,
                          std::chrono::milliseconds delay) {
    center.post(notification::requestOpenSupportWindow);
    scheduler.schedule(delay, [&center, context] {
        center.post(notification::requestSupportContext, context.userInfo());
    });
}

}  // namespace velto::app
