#pragma once

// How the palette shows its sheets. The palette decides which sheet is on screen; a
// presenter makes the sheet's dialog. Each dialog is window-modal on the palette, opened
// with open() (never exec()) and deletes itself when it closes; the palette closes it when a
// sheet of another identity replaces it, and hears of its end through QDialog::finished.

#include <memory>

#include "app/model/AppContext.hpp"
#include "veltokit/models/PromptDocument.hpp"

class QDialog;
class QWidget;

namespace velto::app {

class PaletteSheetPresenter {
public:
    virtual ~PaletteSheetPresenter() = default;
    // The run sheet of `prompt` (the palette's own copy), open on `window`; nullptr when
    // there is none to show.
    virtual QDialog* presentRunSheet(QWidget* window, const PromptDocument& prompt) = 0;
    // The new-prompt sheet, open on `window`; nullptr when there is none to show.
    virtual QDialog* presentNewPromptSheet(QWidget* window) = 0;
};

// The application's sheets: RunSheet and NewPromptSheet over the application's context.
class AppSheetPresenter final : public PaletteSheetPresenter {
public:
    explicit AppSheetPresenter(AppContext& context) : context_(context) {}
    QDialog* presentRunSheet(QWidget* window, const PromptDocument& prompt) override;
    QDialog* presentNewPromptSheet(QWidget* window) override;

private:
    AppContext& context_;
};

}  // namespace velto::app
