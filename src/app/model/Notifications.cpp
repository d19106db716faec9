/*
 * Keeps a list of observers, each a notification name, an owner held through QPointer, a shared
 * handler and a delivery mode. post() first sweeps out observers whose owner has been destroyed,
 * then calls each matching handler inline or hands it to the scheduler for a later turn.
 * removeObserver drops entries by owner pointer. The handler sits behind a shared_ptr, so a copy
 * of the list and a scheduled call still refer to the same handler as the live entry.
 */
#include "app/model/Notifications.hpp"

#include <QObject>

#include <algorithm>

namespace velto::app {

std::optional<std::string> userInfoText(const UserInfo& info, std::string_view key) {
    const auto found = info.find(key);
    if (found == info.end()) return std::nullopt;
    // Only the std::string alternative counts, so an int64 of 5 stored under the key gives
    // nullopt, just as a missing key does.
    if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
    return std::nullopt;
}

NotificationCenter::NotificationCenter(Scheduler& scheduler) : scheduler_(scheduler) {}

void NotificationCenter::observe(std::string_view name, QObject* owner, Handler handler,
                                 Delivery delivery) {
    // Nothing rejects duplicates: observing the same name twice with one owner adds two entries,
    // and both are called on each post.
    observers_.push_back(
        {std::string(name), QPointer<QObject>(owner), std::make_shared<Handler>(std::move(handler)), delivery});
}

void NotificationCenter::removeObserver(const QObject* owner) {
    std::erase_if(observers_, [owner](const Observer& o) { return o.owner.data() == owner; });
}

void NotificationCenter::post(std::string_view name, const UserInfo& info) {
    std::erase_if(observers_, [](const Observer& o) { return o.owner.isNull(); });
    // Handlers may observe, remove or post themselves: deliver to the observers of this
    // moment, from a copy.
    const std::vector<Observer> current = observers_;
    for (const Observer& observer : current) {
        if (observer.name != name) continue;
        if (observer.delivery == Delivery::duringPost) {
            // An earlier handler of this post may have removed it.
            const bool stillObserving = std::any_of(observers_.begin(), observers_.end(), [&](const Observer& o) {
                // Entries are matched by the shared handler pointer, since two entries with the
                // same name and owner differ only in their handler.
                return o.handler == observer.handler;
            });
            if (stillObserving && !observer.owner.isNull()) (*observer.handler)(info);
        } else {
            scheduler_.schedule(std::chrono::milliseconds(0),
                                [owner = observer.owner, handler = observer.handler, info] {
                                    if (!owner.isNull()) (*handler)(info);
                                });
        }
    }
}

}  // namespace velto::app
