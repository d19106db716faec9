/*
 * Turns each desktop intent into an action of the running application. Palette requests become
 * notifications posted on the context's notification center, with the search text carried under
 * one user-info key. New Prompt and Reload Prompts go through the palette command table. Opening a
 * prompt or a search result hands an activity type and one user-info key to the continuation
 * callback.
 */
#include "app/model/integration/DesktopIntents.hpp"

#include "app/model/palette/PaletteCommands.hpp"
#include "app/model/run/ActivityContinuation.hpp"

namespace velto::app {

DesktopIntents::DesktopIntents(AppContext& context, ContinueActivity continueActivity)
    : context_(context), continueActivity_(std::move(continueActivity)) {}

void DesktopIntents::openPalette() { context_.notifications.post(notification::requestOpenPaletteWindow); }

void DesktopIntents::openPaletteSearching(const std::string& text) {
    context_.notifications.post(notification::requestOpenPaletteWindow,
                                UserInfo{{std::string(notification::searchTextKey), text}});
}

void DesktopIntents::newPrompt() { performPaletteCommand(PaletteCommand::newPrompt, context_); }

void DesktopIntents::reloadPrompts() { performPaletteCommand(PaletteCommand::reload, context_); }

void DesktopIntents::openPrompt(const std::string& promptId) {
    // With no continuation callback the request is dropped without a word, and the same holds for
    // search results.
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
