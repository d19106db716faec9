/*
 * Both sheet requests open the same window-modal dialog: the title, a wrapped message and a Close
 * button. The dialog deletes itself once closed, so the pointer each request returns stays valid
 * only while the dialog is open.
 */
#include "app/views/PaletteSheetPresenter.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velto::app {

namespace {

QDialog* openPlaceholder(QWidget* window, const QString& title, const QString& text) {
    auto* dialog = new QDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    auto* label = new QLabel(text, dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // Close emits rejected, and reject ends the dialog, which WA_DeleteOnClose then deletes.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // open returns at once instead of running a nested event loop, so the caller receives the
    // dialog while it is still on screen.
    dialog->open();
    return dialog;
}

}  // namespace

QDialog* PlaceholderSheetPresenter::presentRunSheet(QWidget* window, const PromptDocument& prompt) {
    return openPlaceholder(window, QString::fromStdString(prompt.title),
                           QStringLiteral("Running prompts from the palette is not available in this build yet."));
}

QDialog* PlaceholderSheetPresenter::presentNewPromptSheet(QWidget* window) {
    return openPlaceholder(window, QStringLiteral("New Prompt"),
                           QStringLiteral("Creating prompts from the palette is not available in this build yet."));
}

}  // namespace velto::app
