/*
 * Turns the support route's three enums into their raw case names and display titles, parses raw
 * names back, and packs a whole route into notification user info and out again. Each parser runs
 * `match` over the matching all-values array, so it accepts exactly the texts that `rawValue`
 * produces. `fromUserInfo` needs a valid step, while a bad category or surface falls back to its
 * default.
 */
#include "app/model/SupportRoute.hpp"

namespace velto::app {

namespace {

// Linear search that returns the first value whose raw value equals `raw`: "quickFix" gives
// quickFix, but "QuickFix" or an empty text gives nothing.
template <typename Enum, std::size_t N>
std::optional<Enum> match(std::string_view raw, const std::array<Enum, N>& all) {
    for (Enum value : all) {
        if (rawValue(value) == raw) return value;
    }
    return std::nullopt;
}

// `userInfo` writes these keys and `fromUserInfo` reads them, so the two must agree on them.
constexpr std::string_view stepKey = "support.step";
constexpr std::string_view categoryKey = "support.category";
constexpr std::string_view surfaceKey = "support.surface";

}  // namespace

std::string_view rawValue(SupportFlowStep step) {
    switch (step) {
        case SupportFlowStep::quickFix: return "quickFix";
        case SupportFlowStep::diagnostics: return "diagnostics";
        case SupportFlowStep::escalation: return "escalation";
    }
    // Reached only for a value outside the listed cases, such as one cast from an integer, and
    // then gives an empty view.
    return {};
}

std::string_view rawValue(SupportCategory category) {
    switch (category) {
        case SupportCategory::core: return "core";
        case SupportCategory::data: return "data";
        case SupportCategory::sharing: return "sharing";
        case SupportCategory::extension: return "extension";
    }
    return {};
}

std::string_view rawValue(SupportSurface surface) {
    switch (surface) {
        case SupportSurface::app: return "app";
        case SupportSurface::cli: return "cli";
        case SupportSurface::raycast: return "raycast";
    }
    return {};
}

std::string_view displayTitle(SupportFlowStep step) {
    switch (step) {
        case SupportFlowStep::quickFix: return "Quick Fix";
        case SupportFlowStep::diagnostics: return "Diagnostics";
        case SupportFlowStep::escalation: return "Escalation";
    }
    return {};
}

std::string_view displayTitle(SupportCategory category) {
    switch (category) {
        case SupportCategory::core: return "Core";
        case SupportCategory::data: return "Data";
        case SupportCategory::sharing: return "Sharing";
        case SupportCategory::extension: return "Extension";
    }
    return {};
}

std::string_view displayTitle(SupportSurface surface) {
    switch (surface) {
        case SupportSurface::app: return "App";
        case SupportSurface::cli: return "CLI";
        case SupportSurface::raycast: return "Raycast";
    }
    return {};
}

std::optional<SupportFlowStep> supportFlowStep(std::string_view raw) { return match(raw, allSupportFlowSteps); }
std::optional<SupportCategory> supportCategory(std::string_view raw) { return match(raw, allSupportCategories); }
std::optional<SupportSurface> supportSurface(std::string_view raw) { return match(raw, allSupportSurfaces); }

UserInfo SupportRouteContext::userInfo() const {
    // All three fields are written, defaults included, so passing the result to `fromUserInfo`
    // gives back an equal context.
    return UserInfo{{std::string(stepKey), std::string(rawValue(step))},
                    {std::string(categoryKey), std::string(rawValue(category))},
                    {std::string(surfaceKey), std::string(rawValue(surface))}};
}

std::optional<SupportRouteContext> SupportRouteContext::fromUserInfo(const UserInfo* info) {
    if (info == nullptr) return std::nullopt;
    // A step key that yields no text, or a text naming no step, makes the whole route nothing.
    const auto stepText = userInfoText(*info, stepKey);
    const auto step = stepText ? supportFlowStep(*stepText) : std::nullopt;
    if (!step) return std::nullopt;
    SupportRouteContext context;
    context.step = *step;
    // An absent key keeps the default, and a present but unknown text gives the same default, so
    // the two cases end alike.
    if (const auto text = userInfoText(*info, categoryKey)) {
        context.category = supportCategory(*text).value_or(SupportCategory::core);
    }
    if (const auto text = userInfoText(*info, surfaceKey)) {
        context.surface = supportSurface(*text).value_or(SupportSurface::app);
    }
    return context;
}

}  // namespace velto::app
