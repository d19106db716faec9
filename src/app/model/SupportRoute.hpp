#pragma once

// Where the support window should open: the step of its guided flow, the problem's
// category and the surface it shows up on. Routes travel as notification user info.

#include <array>
#include <optional>
#include <string_view>

#include "app/model/Notifications.hpp"

namespace velto::app {

enum class SupportFlowStep { quickFix, diagnostics, escalation };
enum class SupportCategory { core, data, sharing, extension };
enum class SupportSurface { app, cli, raycast };

inline constexpr std::array allSupportFlowSteps{SupportFlowStep::quickFix, SupportFlowStep::diagnostics,
                                                SupportFlowStep::escalation};
inline constexpr std::array allSupportCategories{SupportCategory::core, SupportCategory::data,
                                                 SupportCategory::sharing, SupportCategory::extension};
inline constexpr std::array allSupportSurfaces{SupportSurface::app, SupportSurface::cli, SupportSurface::raycast};

// Raw values are the case names; display titles are what the support window shows.
std::string_view rawValue(SupportFlowStep step);
std::string_view rawValue(SupportCategory category);
std::string_view rawValue(SupportSurface surface);
std::string_view displayTitle(SupportFlowStep step);
std::string_view displayTitle(SupportCategory category);
std::string_view displayTitle(SupportSurface surface);

// Exact, case-sensitive matches of a raw value.
std::optional<SupportFlowStep> supportFlowStep(std::string_view raw);
std::optional<SupportCategory> supportCategory(std::string_view raw);
std::optional<SupportSurface> supportSurface(std::string_view raw);

struct SupportRouteContext {
    SupportFlowStep step = SupportFlowStep::quickFix;
    SupportCategory category = SupportCategory::core;
    SupportSurface surface = SupportSurface::app;

    // {"support.step", "support.category", "support.surface"}, each a raw value.
    UserInfo userInfo() const;
    // Nothing unless "support.step" is a text naming a step; an unusable category or
    // surface falls back to core or app. Other keys are ignored.
    static std::optional<SupportRouteContext> fromUserInfo(const UserInfo* info);

    friend bool operator==(const SupportRouteContext&, const SupportRouteContext&) = default;
};

}  // namespace velto::app
