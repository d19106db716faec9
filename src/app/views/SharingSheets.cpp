#include "app/views/SharingSheets.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace velto::app {

QDialog* makePlaceholderSharingSheet(SharingSheetRoute route, AppContext&, QWidget* parent) {
    auto* sheet = new QDialog(parent);
    const bool gists = route == SharingSheetRoute::gistList;
    sheet->setWindowTitle(gists ? QStringLiteral("My Gists") : QStringLiteral("Share Tribe"));
    auto* layout = new QVBoxLayout(sheet);
    auto* text = new QLabel(gists ? QStringLiteral("Your Promptfile gists will be listed here.")
                                  : QStringLiteral("Tribes will be shared from here."),
                            sheet);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, sheet);
    QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    layout->addWidget(buttons);
    sheet->resize(360, 160);
    return sheet;
}

}  // namespace velto::app
