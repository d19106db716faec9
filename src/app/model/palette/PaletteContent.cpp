/*
 * Turns palette conditions and prompt documents into plain values for display. paletteContentState
 * picks one content kind by a fixed precedence and fills in its texts and buttons. The row helpers
 * derive badges, the second line and tag chips from one PromptDocument. The footer and toolbar
 * builders walk paletteCommands() in table order. Every tag test goes through the same
 * trim-then-lowercase step, so "  Teaser " hides a tag and earns a badge exactly as "teaser" does.
 * Nothing is cached: each call recomputes its result from its arguments.
 */
#include "app/model/palette/PaletteContent.hpp"

#include <algorithm>

#include "veltokit/foundation/Text.hpp"

namespace velto::app {

namespace {

// Every support route built here targets the app surface; only the step and the category vary.
constexpr SupportRouteContext route(SupportFlowStep step, SupportCategory category) {
    return SupportRouteContext{step, category, SupportSurface::app};
}

// Support buttons always get the link style and the supportRoute effect, so their route field is
// the one a caller acts on.
PaletteStateAction supportButton(std::string_view title, SupportFlowStep step, SupportCategory category) {
    return PaletteStateAction{title, PaletteButtonStyle::link, PaletteStateEffect::supportRoute, route(step, category)};
}

std::string normalizedTag(std::string_view tag) { return text::lowercased(text::trim(tag)); }

// The hidden tags are the ones a badge already expresses. A vibe that contains "teaser" hides no
// tag.
bool isHiddenTag(std::string_view tag) {
    const std::string normalized = normalizedTag(tag);
    return normalized == "teaser" || normalized == "preview" || normalized == "default";
}

}  // namespace

PaletteContentState paletteContentState(bool hasWorkspace, bool isLoading, const std::optional<std::string>& errorMessage,
                                        bool hasShownPrompts, std::string_view searchText) {
    PaletteContentState state;
    // The branches are tested in order and the first match wins. So a load error shows only while
    // nothing is shown: with an error and hasShownPrompts true, the result is the list with no
    // message, and the old rows stay.
    if (!hasWorkspace) {
        state.kind = PaletteContentKind::noWorkspace;
        state.icon = "folder";
        state.title = "No Workspace Set";
        state.message = "Set a workspace folder to get started.";
        state.actions = {
            {"Set Workspace", PaletteButtonStyle::prominent, PaletteStateEffect::setWorkspace, {}},
            supportButton("Open Quick Fix", SupportFlowStep::quickFix, SupportCategory::core),
            supportButton("Open Diagnostics", SupportFlowStep::diagnostics, SupportCategory::core),
        };
    } else if (isLoading) {
        // The loading state sets only kind and title; icon, message and actions stay empty.
        state.kind = PaletteContentKind::loading;
        state.title = "Loading prompts...";
    } else if (errorMessage && !hasShownPrompts) {
        state.kind = PaletteContentKind::loadError;
        state.icon = "dialog-warning";
        state.title = "Couldn\u2019t Load Prompts";
        // The error text is shown exactly as given.
        state.message = *errorMessage;
        state.actions = {
            {"Retry Loading", PaletteButtonStyle::prominent, PaletteStateEffect::reloadPrompts, {}},
            supportButton("Open Quick Fix", SupportFlowStep::quickFix, SupportCategory::core),
            supportButton("Open Diagnostics", SupportFlowStep::diagnostics, SupportCategory::core),
        };
    } else if (hasShownPrompts) {
        state.kind = PaletteContentKind::list;
    } else if (searchText.empty()) {
        // Reached only with a workspace, no load running and nothing shown; an empty raw search
        // then means the workspace itself holds no prompts.
        state.kind = PaletteContentKind::noPrompts;
        state.icon = "text-x-generic";
        state.title = "No Prompts";
        state.message = "Create .velto.md files in your workspace.";
        state.actions = {
            {"Reload Prompts", PaletteButtonStyle::bordered, PaletteStateEffect::reloadPrompts, {}},
            supportButton("Open Diagnostics", SupportFlowStep::diagnostics, SupportCategory::data),
        };
    } else {
        // Any non-empty search text lands here, including one of only spaces, and these buttons
        // point at the data category.
        state.kind = PaletteContentKind::noResults;
        state.icon = "edit-find";
        state.title = "No Results";
        state.message = "Try a different search term.";
        state.actions = {
            {"Clear Search", PaletteButtonStyle::bordered, PaletteStateEffect::clearSearch, {}},
            supportButton("Open Data Quick Fix", SupportFlowStep::quickFix, SupportCategory::data),
            supportButton("Open Data Diagnostics", SupportFlowStep::diagnostics, SupportCategory::data),
        };
    }
    return state;
}

// Any kind other than defaultPrompt, which here means preview, gets "P".
std::string_view badgeLetter(PromptBadgeKind kind) { return kind == PromptBadgeKind::defaultPrompt ? "D" : "P"; }

RgbColour badgeLetterColour(PromptBadgeKind kind) {
    // Preview uses the same colour for its letter and its background; the default badge uses two
    // different colours.
    return kind == PromptBadgeKind::defaultPrompt ? RgbColour{125, 211, 252} : RgbColour{251, 191, 36};
}

RgbColour badgeBackgroundColour(PromptBadgeKind kind) {
    return kind == PromptBadgeKind::defaultPrompt ? RgbColour{14, 165, 233} : RgbColour{251, 191, 36};
}

// A set, so tags that differ only in case or surrounding white space collapse into one entry.
std::set<std::string> normalizedTags(const PromptDocument& prompt) {
    std::set<std::string> tags;
    for (const std::string& tag : prompt.tags) tags.insert(normalizedTag(tag));
    return tags;
}

bool isPreviewPrompt(const PromptDocument& prompt) {
    const auto tags = normalizedTags(prompt);
    // The vibe is searched as a substring, so a vibe such as "Teaser cut" also counts; a vibe
    // containing only "preview" does not.
    return tags.contains("teaser") || tags.contains("preview") ||
           text::lowercased(prompt.pulseVibe).find("teaser") != std::string::npos;
}

std::vector<PromptBadgeKind> badgeKinds(const PromptDocument& prompt) {
    // A preview always gets the default badge first. A preview yields [defaultPrompt, preview], a
    // plain "default" tag yields [defaultPrompt], and with neither the list is empty.
    const bool preview = isPreviewPrompt(prompt);
    std::vector<PromptBadgeKind> kinds;
    if (preview || normalizedTags(prompt).contains("default")) kinds.push_back(PromptBadgeKind::defaultPrompt);
    if (preview) kinds.push_back(PromptBadgeKind::preview);
    return kinds;
}

std::vector<std::string> visibleTags(const PromptDocument& prompt) {
    std::vector<std::string> tags;
    // Tags keep their written spelling and order, duplicates included; only the filter test
    // normalises them.
    std::copy_if(prompt.tags.begin(), prompt.tags.end(), std::back_inserter(tags),
                 [](const std::string& tag) { return !isHiddenTag(tag); });
    return tags;
}

std::string promptRowSecondLine(const PromptDocument& prompt) {
    if (prompt.goal) return *prompt.goal;
    // Zero inputs gives "0 inputs".
    return std::to_string(prompt.inputs.size()) + " inputs";
}

PromptRowValues promptRowValues(const PromptDocument& prompt) {
    PromptRowValues values;
    values.title = prompt.title;
    values.secondLine = promptRowSecondLine(prompt);
    values.badges = badgeKinds(prompt);
    values.chips = visibleTags(prompt);
    // Hidden tags are dropped before the cut, so the tags default, a, b, c, d give the chips a, b,
    // c.
    if (values.chips.size() > promptRowChipLimit) values.chips.resize(promptRowChipLimit);
    return values;
}

// The shortcut is appended as it is, so an empty one yields "<title> ()".
std::string PaletteFooterItem::toolTip() const { return std::string(title) + " (" + shortcut + ")"; }

std::vector<PaletteFooterItem> paletteFooterItems() {
    std::vector<PaletteFooterItem> items;
    for (const PaletteCommandInfo& info : paletteCommands()) {
        // Only commands with a footer title appear; the shortcut is the key's text, read even when
        // the key is empty.
        if (!info.footerTitle.empty()) items.push_back(PaletteFooterItem{info.id, info.footerTitle, info.key.text()});
    }
    return items;
}

std::vector<PaletteToolbarItem> paletteToolbarItems() {
    std::vector<PaletteToolbarItem> items;
    for (const PaletteCommandInfo& info : paletteCommands()) {
        if (info.toolbarGroup == PaletteToolbarGroup::none) continue;
        std::string toolTip(info.toolbarToolTip);
        // The shortcut goes only onto a non-empty tooltip, so a command without tooltip text keeps
        // an empty tooltip even when it has a key.
        if (!toolTip.empty() && !info.key.empty()) toolTip += " (" + info.key.text() + ")";
        items.push_back(PaletteToolbarItem{info.id, info.toolbarGroup, info.title, info.icon, std::move(toolTip)});
    }
    return items;
}

std::string_view searchScopeLabel(PromptSearchScope scope) {
    switch (scope) {
        case PromptSearchScope::all: return "All";
        case PromptSearchScope::title: return "Title";
        case PromptSearchScope::goal: return "Goal";
        case PromptSearchScope::mode: return "Mode";
        case PromptSearchScope::vibe: return "Vibe";
        case PromptSearchScope::tags: return "Tags";
    }
    // Reached only for a value outside the listed enumerators; the empty view leaves the label
    // blank.
    return {};
}

std::string_view searchPlaceholder(PromptSearchScope scope) {
    switch (scope) {
        case PromptSearchScope::all: return "Titles, goals, modes, vibes, tags";
        case PromptSearchScope::title: return "Search titles";
        case PromptSearchScope::goal: return "Search goals";
        case PromptSearchScope::mode: return "Search pulse modes";
        case PromptSearchScope::vibe: return "Search pulse vibes";
        case PromptSearchScope::tags: return "Search tags";
    }
    return {};
}

}  // namespace velto::app
