#pragma once

// The one quick fix the support window offers for a problem category and surface.

#include <string>

#include "app/model/SupportRoute.hpp"

namespace velto::app {

struct SupportQuickAction {
    enum class Kind {
        openURL,               // open a page of the support site
        reindexWorkspace,      // rebuild the workspace index
        installCLIAndReindex,  // link the command line onto the PATH, then rebuild the index
    };
    Kind kind = Kind::openURL;
    std::string url;  // openURL only: the whole address

    friend bool operator==(const SupportQuickAction&, const SupportQuickAction&) = default;
};

struct SupportQuickFixScenario {
    std::string title;
    std::string detail;
    SupportQuickAction action;

    // Total over every category and surface: the app surface opens a site page, Raycast
    // links the command line and reindexes, the command line reindexes (and links first
    // in the extension category).
    static SupportQuickFixScenario resolve(SupportCategory category, SupportSurface surface);

    friend bool operator==(const SupportQuickFixScenario&, const SupportQuickFixScenario&) = default;
};

}  // namespace velto::app
