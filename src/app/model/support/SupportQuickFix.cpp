/*
 * Maps each pair of problem category and surface to a title, a detail line and one action. Site
 * pages are built by appending a path to `supportSiteURL`, and the two reindex actions are shared
 * constants. The outer switch returns for every known enumerator pair; any other value falls
 * through to the core app scenario.
 */
#include "app/model/support/SupportQuickFix.hpp"

#include "app/model/support/SupportSite.hpp"

namespace velto::app {

namespace {

using Kind = SupportQuickAction::Kind;

// Plain concatenation with no separator added, so "/support" yields `supportSiteURL` followed
// directly by "/support".
SupportQuickAction sitePage(std::string_view path) {
    return SupportQuickAction{Kind::openURL, std::string(supportSiteURL) + std::string(path)};
}

// Their url stays empty, so for these kinds the defaulted equality effectively compares only the
// kind.
const SupportQuickAction reindex{Kind::reindexWorkspace, {}};
const SupportQuickAction linkAndReindex{Kind::installCLIAndReindex, {}};

}  // namespace

SupportQuickFixScenario SupportQuickFixScenario::resolve(SupportCategory category, SupportSurface surface) {
    using C = SupportCategory;
    using S = SupportSurface;
    switch (category) {
        case C::core:
            switch (surface) {
                case S::app:
                    return {"Core / App Runtime", "Check known issues and troubleshooting guide.", sitePage("/support")};
                case S::cli:
                    return {"Core / CLI Runtime", "Rebuild the active workspace index and validate diagnostics output.",
                            reindex};
                case S::raycast:
                    return {"Core / Raycast Runtime", "Repair CLI path discoverability and force a workspace reindex.",
                            linkAndReindex};
            }
            // Reached only for a surface outside the three enumerators; control then goes to the
            // fallback at the end.
            break;
        case C::data:
            switch (surface) {
                case S::app:
                    return {"Data / Promptfile Parsing", "Review Promptfile header contract and rerun diagnostics.",
                            sitePage("/promptfile")};
                case S::cli:
                    return {"Data / CLI Validation", "Reindex and rerun doctor before probing specific prompt ids.",
                            reindex};
                case S::raycast:
                    return {"Data / Raycast Index", "Most Raycast data failures are stale index or stale CLI path.",
                            linkAndReindex};
            }
            break;
        case C::sharing:
            switch (surface) {
                case S::app:
                    return {"Sharing / App Flow",
                            "Validate sharing preconditions before creating escalation artifacts.",
                            sitePage("/sharing")};
                case S::cli:
                    return {"Sharing / CLI Context", "Use diagnostics first, then narrow to specific prompt metadata.",
                            reindex};
                case S::raycast:
                    return {"Sharing / Raycast Bridge",
                            "Repair CLI detection and workspace index before reporting sharing issues.",
                            linkAndReindex};
            }
            break;
        case C::extension:
            switch (surface) {
                case S::app:
                    return {"Extension / Host App", "Confirm build version and extension compatibility signals.",
                            sitePage("/download#changelog")};
                case S::cli:
                    // Unlike the other command-line rows, this one links the command line before
                    // reindexing.
                    return {"Extension / CLI Bridge", "Install a stable CLI path and refresh index metadata.",
                            linkAndReindex};
                case S::raycast:
                    return {"Extension / Raycast", "Re-establish CLI path and index coherence for Raycast commands.",
                            linkAndReindex};
            }
            break;
    }
    // The same as core on the app surface, so an out-of-range category or surface resolves to that
    // scenario.
    return {"Core / App Runtime", "Check known issues and troubleshooting guide.", sitePage("/support")};
}

}  // namespace velto::app
