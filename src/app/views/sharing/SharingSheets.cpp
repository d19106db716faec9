/*
 * Builds the sheet for a route: gistList gets GistListSheet, and every other route gets
 * TribeShareSheet.
 */
#include "app/views/sharing/SharingSheets.hpp"

#include "app/views/sharing/GistListSheet.hpp"
#include "app/views/sharing/TribeShareSheet.hpp"

namespace velto::app {

QDialog* makeSharingSheet(SharingSheetRoute route, AppContext& context, QWidget* parent) {
    if (route == SharingSheetRoute::gistList) return new GistListSheet(context, parent);
    return new TribeShareSheet(context, parent);
}

}  // namespace velto::app
