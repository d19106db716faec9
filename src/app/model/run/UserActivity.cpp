/*
 * Builds the activity record for a prompt run and holds the one current activity, emitting
 * currentActivityChanged only when the held pointer really changes.
 */
#include "app/model/run/UserActivity.hpp"

#include "app/model/run/ActivityContinuation.hpp"

namespace velto::app {

UserActivity runPromptActivity(const PromptDocument& prompt) {
    UserActivity activity;
    activity.activityType = std::string(continuation::runPromptActivityType);
    activity.title = "Run " + prompt.title;
    activity.userInfo.emplace(std::string(continuation::promptIdKey), prompt.id);
    activity.eligibleForSearch = true;
    activity.persistentIdentifier = prompt.id;
    return activity;
}

void UserActivityCenter::becomeCurrent(Activity activity) {
    // Compares pointers, not contents, so an equal activity from another run still takes over and
    // signals.
    if (activity == current_) return;
    current_ = std::move(activity);
    emit currentActivityChanged();
}

void UserActivityCenter::resignCurrent(const Activity& activity) {
    // A null activity, or one already replaced by a later run, leaves the current one untouched.
    if (!activity || activity != current_) return;
    current_.reset();
    emit currentActivityChanged();
}

}  // namespace velto::app
