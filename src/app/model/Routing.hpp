#pragma once

// Two-step requests: open a window at once, then, a fixed delay later, post the request
// that the window answers. Both steps of every call happen; nothing coalesces two calls.

#include <chrono>
#include <string_view>

#include "app/model/Notifications.hpp"
#include "app/model/Scheduler.hpp"
#include "app/model/SupportRoute.hpp"

namespace velto::app {

// The delay every caller uses between opening a window and the follow-up request.
inline constexpr std::chrono::milliseconds followUpDelay{100};

// Posts "velto.requestOpenPaletteWindow" now and `name` after `delay`.
void dispatchPaletteAction(NotificationCenter& center, Scheduler& scheduler, std::string_view name,
                           std::chrono::milliseconds delay = followUpDelay);

// Posts "velto.requestOpenSupportWindow" now and "velto.requestSupportContext" with the
// route's user info after `delay`. The route is copied now; its user info is built when
// the follow-up is posted.
void dispatchSupportRoute(NotificationCenter& center, Scheduler& scheduler, SupportRouteContext context,
                          std::chrono::milliseconds delay = followUpDelay);

}  // namespace velto::app
