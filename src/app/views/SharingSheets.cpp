/*
 * Builds the dialog for a sharing route: a GistListSheet for gistList and a TribeShareSheet for
 * any other route, both given parent.
 */
#include "app/views/SharingSheets.hpp"

#include "app/views/GistListSheet.hpp"
#include "app/views/TribeShareSheet.hpp"

namespace velto::app {

QDialog* makeSharingSheet(SharingSheetRoute route, AppContext& context, QWidget* parent) {
    if (route == SharingSheetRoute::gistList) return new GistListSheet(context, parent);
    return new TribeShareSheet(context, parent);
}

}  // namespace velto::app
