#pragma once

// The run sheet's share button: an icon-only pull-down menu (a spinner in place of the icon
// while a gist is being created) with the ways to share the prompt's Promptfile, the copies,
// the GitHub gist submenu and the sharing help. The result of a gist creation is shown in a
// window-modal alert over the button's window. Everything it does goes through its
// ShareMenuModel.

#include <QToolButton>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/AppContext.hpp"
#include "app/model/sharing/ShareMenuModel.hpp"
#include "veltokit/models/PromptDocument.hpp"

class QAction;
class QMenu;
class QTimer;
class QWidgetAction;

namespace velto::app {

class ShareMenuButton final : public QToolButton {
    Q_OBJECT

public:
    // Disabled until a prompt is set.
    explicit ShareMenuButton(AppContext& context, QWidget* parent = nullptr);

    // The run sheet's prompt.
    void setPrompt(const PromptDocument& prompt);
    // The last run's output; "Copy Output" is offered only while it has text.
    void setOutput(std::optional<std::string> output);
    void setOutput(std::shared_ptr<const std::string> output);

    ShareMenuModel& model() const { return *model_; }
    // The gist submenu.
    QMenu* gistMenu() const { return gistMenu_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildMenu();
    // Shows what the model holds: item visibility and enabled states, tooltip, spinner.
    void refresh();
    void applyPaletteColours();
    void showSpinnerFrame();
    void showGistAlert();

    ShareMenuModel* model_;
    QMenu* menu_ = nullptr;
    QMenu* gistMenu_ = nullptr;
    QAction* shareAction_ = nullptr;
    QAction* copyPromptAction_ = nullptr;
    QAction* copyOutputAction_ = nullptr;
    QAction* copyPathAction_ = nullptr;
    QAction* gistMenuAction_ = nullptr;
    QAction* createSecretAction_ = nullptr;
    QAction* createPublicAction_ = nullptr;
    QWidgetAction* noteAction_ = nullptr;
    QAction* settingsSeparator_ = nullptr;
    QAction* sharingSettingsAction_ = nullptr;
    QAction* connectAction_ = nullptr;
    std::vector<QAction*> helpActions_;
    QTimer* spinnerTimer_ = nullptr;
    int spinnerAngle_ = 0;
    QIcon idleIcon_;
};

}  // namespace velto::app
