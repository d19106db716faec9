#include <gtest/gtest.h>

#include <QObject>

#include <string>
#include <utility>
#include <vector>

#include "app/model/Notifications.hpp"
#include "app/model/Routing.hpp"
#include "app/model/SupportRoute.hpp"
#include "support/ManualScheduler.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;
using testing::ManualScheduler;

// Records every notification of the given names with the clock time it arrived.
struct Recorder {
    Recorder(NotificationCenter& center, ManualScheduler& clock, std::vector<std::string_view> names) {
        for (std::string_view name : names) {
            center.observe(name, &owner, [this, &clock, name = std::string(name)](const UserInfo& info) {
                seen.push_back({name, clock.now()});
                infos.push_back(info);
            });
        }
    }
    QObject owner;
    std::vector<std::pair<std::string, std::chrono::milliseconds>> seen;
    std::vector<UserInfo> infos;
};

TEST(Routing, TwoPaletteActionsWithinTheDelayGiveTwoOpensThenTwoFollowUpsInDeadlineOrder) {
    ManualScheduler clock;
    NotificationCenter center(clock);
    Recorder recorder(center, clock,
                      {notification::requestOpenPaletteWindow, "velto.requestRunSelectedPrompt",
                       "velto.requestCopySelectedPrompt"});

    dispatchPaletteAction(center, clock, "velto.requestRunSelectedPrompt");
    clock.advance(40ms);
    dispatchPaletteAction(center, clock, "velto.requestCopySelectedPrompt");
    clock.advance(1s);

    using Seen = std::vector<std::pair<std::string, std::chrono::milliseconds>>;
    EXPECT_EQ(recorder.seen, (Seen{{"velto.requestOpenPaletteWindow", 0ms},
                                   {"velto.requestOpenPaletteWindow", 40ms},
                                   {"velto.requestRunSelectedPrompt", 100ms},
                                   {"velto.requestCopySelectedPrompt", 140ms}}));
}

TEST(Routing, SupportRouteOpensTheWindowThenPostsTheContextAfterTheDelay) {
    ManualScheduler clock;
    NotificationCenter center(clock);
    Recorder recorder(center, clock,
                      {notification::requestOpenSupportWindow, notification::requestSupportContext});

    dispatchSupportRoute(center, clock,
                         {SupportFlowStep::diagnostics, SupportCategory::sharing, SupportSurface::app});
    clock.advance(99ms);
    ASSERT_EQ(recorder.seen.size(), 1u);
    clock.advance(1ms);
    ASSERT_EQ(recorder.seen.size(), 2u);
    EXPECT_EQ(recorder.seen[1].first, "velto.requestSupportContext");
    EXPECT_EQ(SupportRouteContext::fromUserInfo(&recorder.infos[1]),
              (SupportRouteContext{SupportFlowStep::diagnostics, SupportCategory::sharing, SupportSurface::app}));
}

TEST(Notifications, LaterTurnDeliveryWaitsForTheSchedulerAndSkipsDestroyedObservers) {
    ManualScheduler clock;
    NotificationCenter center(clock);
    int duringPost = 0;
    int laterTurn = 0;
    QObject view;
    auto delegate = std::make_unique<QObject>();
    center.observe(notification::updateGlobalHotKey, &view, [&](const UserInfo&) { ++duringPost; });
    center.observe(notification::updateGlobalHotKey, delegate.get(), [&](const UserInfo&) { ++laterTurn; },
                   NotificationCenter::Delivery::laterTurn);

    center.post(notification::updateGlobalHotKey);
    EXPECT_EQ(duringPost, 1);
    EXPECT_EQ(laterTurn, 0);
    clock.runDue();
    EXPECT_EQ(laterTurn, 1);

    center.post(notification::updateGlobalHotKey);
    delegate.reset();
    clock.runDue();
    EXPECT_EQ(laterTurn, 1);
    EXPECT_EQ(duringPost, 2);

    center.removeObserver(&view);
    center.post(notification::updateGlobalHotKey);
    EXPECT_EQ(duringPost, 2);
}

TEST(SupportRouteContext, UserInfoRoundTripsAndFallsBack) {
    const SupportRouteContext context{SupportFlowStep::quickFix, SupportCategory::extension, SupportSurface::cli};
    const UserInfo info = context.userInfo();
    EXPECT_EQ(info, (UserInfo{{"support.step", std::string("quickFix")},
                              {"support.category", std::string("extension")},
                              {"support.surface", std::string("cli")}}));
    EXPECT_EQ(SupportRouteContext::fromUserInfo(&info), context);

    struct Case {
        UserInfo info;
        std::optional<SupportRouteContext> expected;
    };
    const std::vector<Case> cases = {
        {{{"support.step", std::string("diagnostics")}},
         SupportRouteContext{SupportFlowStep::diagnostics, SupportCategory::core, SupportSurface::app}},
        {{{"support.step", std::string("Diagnostics")}, {"support.category", std::string("data")}}, std::nullopt},
        {{{"support.step", std::string("quick-fix")}}, std::nullopt},
        {{{"support.step", std::int64_t{1}}}, std::nullopt},
        {{{"support.category", std::string("data")}}, std::nullopt},
        {{{"support.step", std::string("escalation")},
          {"support.category", std::string("billing")},
          {"support.surface", std::string("raycast")}},
         SupportRouteContext{SupportFlowStep::escalation, SupportCategory::core, SupportSurface::raycast}},
        {{{"support.step", std::string("quickFix")},
          {"support.category", std::string("sharing")},
          {"support.surface", 2.0},
          {"extra", true}},
         SupportRouteContext{SupportFlowStep::quickFix, SupportCategory::sharing, SupportSurface::app}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SupportRouteContext::fromUserInfo(&c.info), c.expected);
    }
    EXPECT_EQ(SupportRouteContext::fromUserInfo(nullptr), std::nullopt);
}

}  // namespace
}  // namespace velto::app
