#pragma once

// What the palette shows, as plain values the window draws: the content state (a prompt
// list or one of five full-size states with their buttons), the values of a prompt row,
// the footer's and toolbar's items (from the command table), and the search field's texts.
// Free functions with no state.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/SupportRoute.hpp"
#include "app/model/palette/PaletteCommands.hpp"
#include "app/model/state/PromptSearch.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto::app {

// --- Content states ------------------------------------------------------------------------

enum class PaletteContentKind { noWorkspace, loading, loadError, list, noPrompts, noResults };

enum class PaletteButtonStyle { prominent, bordered, link };

enum class PaletteStateEffect { setWorkspace, reloadPrompts, clearSearch, supportRoute };

// One button of a full-size state.
struct PaletteStateAction {
    std::string_view title;
    PaletteButtonStyle style = PaletteButtonStyle::bordered;
    PaletteStateEffect effect = PaletteStateEffect::reloadPrompts;
    // Where a support button opens the support window (read only for supportRoute).
    SupportRouteContext route;

    friend bool operator==(const PaletteStateAction&, const PaletteStateAction&) = default;
};

struct PaletteContentState {
    PaletteContentKind kind = PaletteContentKind::list;
    // A freedesktop icon name; empty for the list and the loading state.
    std::string_view icon;
    std::string title;
    std::string message;
    // Stacked top to bottom in this order.
    std::vector<PaletteStateAction> actions;
    // For the list: why the last load failed, shown in one line above the list it kept; empty
    // when the list is current. In every state, what is wrong with the settings comes first.
    std::string notice;
    // The notice's lines one by one (notice is them one under the other): a path or a
    // reason in one of them may hold a line break of its own, which starts no line of the
    // notice.
    std::vector<std::string> noticeLines;
    // The notice in full where it is said in short (the settings' problem): for its tooltip.
    // Empty when the notice is whole.
    std::string noticeDetail;

    friend bool operator==(const PaletteContentState&, const PaletteContentState&) = default;
};

// The first state whose condition holds: no workspace; loading; an error while nothing is
// shown; the list when something is shown; "No Prompts" while the raw search text is empty;
// "No Results" otherwise (a search of only spaces counts as a search).
PaletteContentState paletteContentState(bool hasWorkspace, bool isLoading, const std::optional<std::string>& errorMessage,
                                        bool hasShownPrompts, std::string_view searchText);

// --- Prompt rows ---------------------------------------------------------------------------

enum class PromptBadgeKind { preview, defaultPrompt };

struct RgbColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const RgbColour&, const RgbColour&) = default;
};

// "D" for defaultPrompt, "P" for preview.
std::string_view badgeLetter(PromptBadgeKind kind);
RgbColour badgeLetterColour(PromptBadgeKind kind);
// Drawn at badgeBackgroundOpacity.
RgbColour badgeBackgroundColour(PromptBadgeKind kind);
inline constexpr double badgeBackgroundOpacity = 0.1;

// At most this many tag chips show on a row.
inline constexpr std::size_t promptRowChipLimit = 3;

// The tags trimmed of white space and line breaks, then lower-cased.
std::set<std::string> normalizedTags(const PromptDocument& prompt);
// Tagged "teaser" or "preview", or the lower-cased vibe contains "teaser".
bool isPreviewPrompt(const PromptDocument& prompt);
// "D" when tagged "default" or a preview, then "P" when a preview.
std::vector<PromptBadgeKind> badgeKinds(const PromptDocument& prompt);
// The tags as written, in order, without those that normalise to teaser, preview or default.
std::vector<std::string> visibleTags(const PromptDocument& prompt);
// The goal when the prompt has one (an empty one too), else "<n> inputs" (also for one).
std::string promptRowSecondLine(const PromptDocument& prompt);

// Everything one row draws.
struct PromptRowValues {
    std::string title;
    std::string secondLine;
    std::vector<PromptBadgeKind> badges;
    // The first visible tags, at most promptRowChipLimit.
    std::vector<std::string> chips;
};
PromptRowValues promptRowValues(const PromptDocument& prompt);

// --- Commands ------------------------------------------------------------------------------

// The footer's buttons, in the command table's order: Run, Copy, Edit, New, Reload.
struct PaletteFooterItem {
    PaletteCommand command;
    std::string_view title;
    std::string shortcut;
    // "<title> (<shortcut>)".
    std::string toolTip() const;
};
std::vector<PaletteFooterItem> paletteFooterItems();

// The toolbar's buttons, in the command table's order: Run, Copy, Edit; New Prompt, Reload;
// Settings, Support.
struct PaletteToolbarItem {
    PaletteCommand command;
    PaletteToolbarGroup group;
    std::string_view label;
    // A freedesktop icon name.
    std::string_view icon;
    // Empty for none.
    std::string toolTip;
};
std::vector<PaletteToolbarItem> paletteToolbarItems();

// Disabled footer buttons are drawn at this opacity.
inline constexpr double disabledFooterOpacity = 0.45;

// The footer's hint, which is not a button.
inline constexpr std::string_view paletteNavigateHint = "Navigate";

// --- Search field --------------------------------------------------------------------------

// "All", "Title", "Goal", "Mode", "Vibe", "Tags".
std::string_view searchScopeLabel(PromptSearchScope scope);
// "Titles, goals, modes, vibes, tags", "Search titles", ...
std::string_view searchPlaceholder(PromptSearchScope scope);

}  // namespace velto::app
