#pragma once

// What continuing an activity asks for: a run activity (a prompt run earlier, offered again
// by the desktop or a script over D-Bus) and a chosen desktop-search result both name a
// prompt whose run sheet should open. Everything else is declined.

#include <optional>
#include <string>
#include <string_view>

#include "app/model/Notifications.hpp"

namespace velto::app {

namespace continuation {
// A run activity (built by runPromptActivity): its user info holds the prompt's id as text
// under "promptId".
inline constexpr std::string_view runPromptActivityType = "com.velto.runPrompt";
inline constexpr std::string_view promptIdKey = "promptId";
// A desktop-search result: its user info holds the result's identifier, which is the
// prompt's id, as text.
inline constexpr std::string_view searchResultActivityType = "com.velto.searchResult";
inline constexpr std::string_view searchResultIdentifierKey = "identifier";
}  // namespace continuation

// The id of the prompt to open for an activity of `type` with `userInfo`, or nothing when the
// activity is not one the application continues. A run activity without a text "promptId"
// is looked at as a search result, then declined.
std::optional<std::string> promptIdToContinue(std::string_view type, const UserInfo& userInfo);

}  // namespace velto::app
