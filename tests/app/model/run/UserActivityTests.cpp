/*
 * Checks that a run-prompt activity is built from the prompt's id and title without changing them,
 * and that UserActivityCenter keeps one current activity, identified by pointer rather than by
 * content.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>

#include "app/model/run/UserActivity.hpp"
#include "support/SampleDocument.hpp"

namespace velto::app {
namespace {

// Neither the id nor the title is checked or trimmed: the title is just "Run " followed by the
// title as written. The id serves as both userInfo's promptId and the persistent identifier.
TEST(RunPromptActivity, CarriesThePromptIdAndTitleAsWritten) {
    PromptDocument prompt = velto::testing::sampleDocument("Body");
    prompt.id = "not-a-uuid";
    prompt.title = "";

    const UserActivity activity = runPromptActivity(prompt);
    EXPECT_EQ(activity.activityType, "com.velto.runPrompt");
    EXPECT_EQ(activity.title, "Run ");
    EXPECT_EQ(activity.userInfo, (UserInfo{{"promptId", std::string("not-a-uuid")}}));
    EXPECT_TRUE(activity.eligibleForSearch);
    EXPECT_EQ(activity.persistentIdentifier, "not-a-uuid");

    prompt.title = "  Daily Standup ";
    EXPECT_EQ(runPromptActivity(prompt).title, "Run   Daily Standup ");
}

// Building an activity does not make it current. Resigning an activity that is equal but not the
// current object changes nothing and emits nothing, so the three signals are two becomeCurrent
// calls and one real resign.
TEST(UserActivityCenter, BuildingIsNotBecomingCurrentAndOnlyTheCurrentOneResigns) {
    UserActivityCenter center;
    QSignalSpy changes(&center, &UserActivityCenter::currentActivityChanged);
    const PromptDocument prompt = velto::testing::sampleDocument("Body");
    auto first = std::make_shared<const UserActivity>(runPromptActivity(prompt));
    auto second = std::make_shared<const UserActivity>(runPromptActivity(prompt));
    EXPECT_EQ(center.currentActivity(), nullptr);

    center.becomeCurrent(first);
    center.becomeCurrent(second);
    EXPECT_EQ(center.currentActivity(), second);

    center.resignCurrent(first);  // equal, but not the current one
    EXPECT_EQ(center.currentActivity(), second);
    center.resignCurrent(second);
    EXPECT_EQ(center.currentActivity(), nullptr);
    EXPECT_EQ(changes.count(), 3);
}

}  // namespace
}  // namespace velto::app
