#pragma once

// The record, handed to the desktop, that a person has just run a prompt: the desktop may
// offer it again, and continuing it opens that prompt's run sheet. The holder of the
// current activity stands in for the desktop's own notion of it; the D-Bus side connects
// it to the desktop.

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/Notifications.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto::app {

struct UserActivity {
    std::string activityType;
    std::string title;
    UserInfo userInfo;
    bool eligibleForSearch = false;
    std::optional<std::string> persistentIdentifier;

    friend bool operator==(const UserActivity&, const UserActivity&) = default;
};

// A new activity for a run of `prompt`: type "com.velto.runPrompt", title "Run " + title
// (unchanged, so an empty title gives "Run "), user info {"promptId": id}, eligible for
// search, persistent identifier the id. Only the id and the title are read; the id is
// carried as written. Building one does not make it current.
UserActivity runPromptActivity(const PromptDocument& prompt);

// The activity that is current at the moment, if any. Lives as long as the application;
// used on the UI thread only. Activities are told apart by identity: two runs of one
// prompt give two activities that are equal but not the same.
class UserActivityCenter : public QObject {
    Q_OBJECT

public:
    using Activity = std::shared_ptr<const UserActivity>;

    explicit UserActivityCenter(QObject* parent = nullptr) : QObject(parent) {}

    const Activity& currentActivity() const noexcept { return current_; }

    // `activity` becomes the current one, in place of any other.
    void becomeCurrent(Activity activity);
    // `activity` stops being current; nothing happens when another one (or none) is current.
    void resignCurrent(const Activity& activity);

signals:
    void currentActivityChanged();

private:
    Activity current_;
};

}  // namespace velto::app
