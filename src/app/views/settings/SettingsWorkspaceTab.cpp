// The Workspace tab: the workspace folder, the desktop search's entries and the default
// prompts. The work itself belongs to AppState; the busy flag and the status line too.
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/model/AppContext.hpp"
#include "app/model/state/AppState.hpp"
#include "app/model/state/SettingsContent.hpp"
#include "app/views/ElidedText.hpp"
#include "app/views/settings/ErrorText.hpp"
#include "app/views/StatusRow.hpp"
#include "app/views/settings/SettingsLayout.hpp"
#include "app/views/settings/SettingsTabs.hpp"

namespace velto::app {

namespace {

// The section shows the workspace folder as a middle-elided path, with a Choose... button beside
// it and the save failure line for the workspace path under it.
QGroupBox* workspaceSection(AppState& state, QWidget* parent) {
    QFormLayout* rows = nullptr;
    QGroupBox* section = settingsSection(QStringLiteral("Workspace"), rows, parent);
    // Middle elision keeps both the start and the end of a long path in view.
    auto* path = new ElidedText({}, section, Qt::ElideMiddle);
    path->setObjectName(QStringLiteral("workspacePath"));
    QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The path uses the system's fixed-width font at 95% of the label's current size; for example,
    // 13 pt becomes 12.35 pt.
    monospaced.setPointSizeF(path->font().pointSizeF() * 0.95);
    path->setFont(monospaced);
    // With no folder set, the path reads "Not set" in the placeholder colour instead of the window
    // text colour.
    const auto follow = [path, &state] {
        const auto& folder = state.workspacePath();
        path->setText(folder ? QString::fromStdString(*folder) : QStringLiteral("Not set"));
        path->setForegroundRole(folder ? QPalette::WindowText : QPalette::PlaceholderText);
        path->update();
    };
    follow();
    QObject::connect(&state, &AppState::workspacePathChanged, path, follow);

    auto* choose = new QPushButton(QStringLiteral("Choose..."), section);
    // The label does not change here; it follows the state's workspacePathChanged.
    QObject::connect(choose, &QPushButton::clicked, &state, [&state] { state.selectWorkspace(); });
    auto* line = new QHBoxLayout();
    line->setSpacing(8);
    line->addWidget(path, 1);
    line->addWidget(choose);
    rows->addRow(QStringLiteral("Path"), line);
    rows->addRow(saveFailureLine(state, prefkey::workspacePath, section));
    return section;
}

QGroupBox* desktopSearchSection(AppState& state, QWidget* parent) {
    QFormLayout* rows = nullptr;
    QGroupBox* section = settingsSection(QStringLiteral("Desktop Search"), rows, parent);
    auto* reindex = new QPushButton(QStringLiteral("Reindex Desktop Search"), section);
    reindex->setObjectName(QStringLiteral("reindexDesktopSearch"));
    // Reindexing needs a workspace: the button is enabled only while a path is set.
    const auto follow = [reindex, &state] { reindex->setEnabled(state.workspacePath().has_value()); };
    follow();
    QObject::connect(&state, &AppState::workspacePathChanged, reindex, follow);
    // No guard against a second press: each one hands the list over again.
    QObject::connect(reindex, &QPushButton::clicked, &state, [&state] { reindexDesktopSearch(state); });
    rows->addRow(leftAligned(reindex));
    rows->addRow(secondaryText(QStringLiteral("Rebuild desktop search metadata for Velto prompts."), section));
    return section;
}

// The section offers installing the default prompts, with the outcome of the last install under
// it.
QGroupBox* defaultsSection(AppState& state, QWidget* parent) {
    QFormLayout* rows = nullptr;
    QGroupBox* section = settingsSection(QStringLiteral("Defaults"), rows, parent);
    auto* install = new QPushButton(section);
    install->setObjectName(QStringLiteral("installDefaultPrompts"));
    QObject::connect(install, &QPushButton::clicked, &state, [&state] { state.installDefaultPrompts(false); });
    rows->addRow(leftAligned(install));
    rows->addRow(secondaryText(
        QStringLiteral("Adds bundled defaults to this workspace. Existing prompt files are skipped by default."),
        section));

    // The last outcome: a failure in red, anything else as a secondary line.
    QLabel* status = secondaryText(QString(), section);
    status->setObjectName(QStringLiteral("installStatus"));
    auto* failure = new ErrorText(section);
    failure->setObjectName(QStringLiteral("installFailure"));
    rows->addRow(statusRow({status, failure}, section));

    // While installing, the button reads "Installing..." and is disabled. A status that
    // isInstallFailure accepts goes to the red line, and the secondary line is hidden. Any other
    // status shows as the secondary line with the red line cleared. No status leaves both empty.
    const auto follow = [install, status, failure, &state] {
        const bool installing = state.isInstallingDefaultPrompts();
        install->setText(installing ? QStringLiteral("Installing...") : QStringLiteral("Install Default Prompts"));
        // The button is also disabled without a workspace, which is why workspacePathChanged is
        // followed below.
        install->setEnabled(state.workspacePath().has_value() && !installing);
        const auto& line = state.defaultPromptInstallStatus();
        const bool failed = line && isInstallFailure(*line);
        status->setText(line && !failed ? QString::fromStdString(*line) : QString());
        status->setVisible(line && !failed);
        failure->showText(failed ? QString::fromStdString(*line) : QString());
    };
    follow();
    // All three signals are followed because `follow` reads the busy flag, the status and the
    // path; `section` as the receiver ends these connections with the section.
    QObject::connect(&state, &AppState::isInstallingDefaultPromptsChanged, section, follow);
    QObject::connect(&state, &AppState::defaultPromptInstallStatusChanged, section, follow);
    QObject::connect(&state, &AppState::workspacePathChanged, section, follow);
    return section;
}

}  // namespace

// The page stacks the workspace, desktop search and defaults sections, in that order, on one
// scrolling page.
QWidget* makeWorkspaceSettingsTab(AppContext& context, QWidget* parent) {
    AppState& state = context.state;
    QVBoxLayout* sections = nullptr;
    QWidget* page = scrollingPage(sections, parent);
    QWidget* content = sections->parentWidget();
    sections->addWidget(workspaceSection(state, content));
    sections->addWidget(desktopSearchSection(state, content));
    sections->addWidget(defaultsSection(state, content));
    sections->addStretch();
    alignFormLabels(content);
    return page;
}

}  // namespace velto::app
