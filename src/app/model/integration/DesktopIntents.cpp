#include "app/model/integration/DesktopIntents.hpp"

#include "app/model/Routing.hpp"
#include "app/model/palette/PaletteCommands.hpp"
#include "app/model/run/ActivityContinuation.hpp"

namespace velto::app {

DesktopIntents::DesktopIntents(NotificationCenter& notifications, Scheduler& scheduler,
                               ContinueActivity continueActivity)
    : notifications_(notifications), scheduler_(scheduler), continueActivity_(std::move(continueActivity)) {}

void DesktopIntents::openPalette() { notifications_.post(notification::requestOpenPaletteWindow); }

void DesktopIntents::openPaletteSearching(const std::string& text) {
    notifications_.post(notification::requestOpenPaletteWindow,
                        UserInfo{{std::string(notification::searchTextKey), text}});
}

void DesktopIntents::newPrompt() {
    dispatchPaletteAction(notifications_, scheduler_, paletteCommand(PaletteCommand::newPrompt).request);
}

void DesktopIntents::reloadPrompts() { notifications_.post(notification::requestReloadPrompts); }

void DesktopIntents::openPrompt(const std::string& promptId) {
    if (!continueActivity_) return;
    continueActivity_(continuation::runPromptActivityType,
                      UserInfo{{std::string(continuation::promptIdKey), promptId}});
}

void DesktopIntents::openSearchResult(const std::string& identifier) {
    if (!continueActivity_) return;
    continueActivity_(continuation::searchResultActivityType,
                      UserInfo{{std::string(continuation::searchResultIdentifierKey), identifier}});
}

}  // namespace velto::app
