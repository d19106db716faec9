/*
 * Builds the application's two sheets as dialogs parented to the palette window, each opened with
 * open() so the call returns at once and hands the open dialog back to the palette to track.
 */
#include "app/views/palette/PaletteSheetPresenter.hpp"

#include "app/views/newprompt/NewPromptSheet.hpp"
#include "app/views/run/RunSheet.hpp"

namespace velto::app {

QDialog* AppSheetPresenter::presentRunSheet(QWidget* window, const PromptDocument& prompt) {
    auto* sheet = new RunSheet(context_, prompt, window);
    sheet->open();
    return sheet;
}

QDialog* AppSheetPresenter::presentNewPromptSheet(QWidget* window) {
    auto* sheet = new NewPromptSheet(context_, window);
    sheet->open();
    return sheet;
}

}  // namespace velto::app
