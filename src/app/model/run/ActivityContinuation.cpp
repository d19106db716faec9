/*
 * Maps a continued activity to the prompt it names: a run activity's text promptId, else a search
 * result's identifier, else nothing.
 */
#include "app/model/run/ActivityContinuation.hpp"

namespace velto::app {

std::optional<std::string> promptIdToContinue(std::string_view type, const UserInfo& userInfo) {
    if (type == continuation::runPromptActivityType) {
        if (auto id = userInfoText(userInfo, continuation::promptIdKey)) return id;
    }
    if (type == continuation::searchResultActivityType) {
        return userInfoText(userInfo, continuation::searchResultIdentifierKey);
    }
    return std::nullopt;
}

}  // namespace velto::app
