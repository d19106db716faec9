/*
 * Builds an AppContext around the one AppState: its provider settings and sharing references are
 * the state's own, and the other members are kept as given.
 */
#include "app/model/AppContext.hpp"

#include "app/model/state/AppState.hpp"

namespace velto::app {

AppContext::AppContext(AppState& state, NotificationCenter& notifications, Scheduler& scheduler,
                       UserActivityCenter* activities)
    : state(state),
      providerSettings(state.providerSettings()),
      sharing(state.sharing()),
      notifications(notifications),
      scheduler(scheduler),
      activities(activities) {}

}  // namespace velto::app
