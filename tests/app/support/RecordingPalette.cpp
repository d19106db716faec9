/*
 * Builds a placeholder palette window from Qt widgets: a heading, a menu button filled by
 * populateAppMenu, a prompt count tied to promptsChanged, and a list logging request
 * notifications. PlaceholderWindow holds the subscriptions and registers them with the
 * notification center only between its show and hide events. The handler for the new-prompt
 * request also opens a non-blocking dialog.
 */
#include "support/RecordingPalette.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/model/AppContext.hpp"
#include "app/model/Notifications.hpp"
#include "app/model/state/AppState.hpp"
#include "app/views/shell/AppCommands.hpp"

namespace velto::app::testing {

namespace {

// The length is passed explicitly, so the view need not be null-terminated.
QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A window that observes its notifications while shown and closes on Escape.
class PlaceholderWindow : public QWidget {
public:
    using Subscription = std::pair<std::string_view, NotificationCenter::Handler>;

    PlaceholderWindow(AppContext& context, AppCommands& commands, const QString& title, QSize size)
        : context_(context) {
        setWindowTitle(title);
        resize(size);
        // Adding the command actions to the window lets their shortcuts fire while it has focus.
        addActions(commands.windowActions());
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        connect(escape, &QShortcut::activated, this, &QWidget::close);
    }

    void observeWhileShown(std::vector<Subscription> subscriptions) { subscriptions_ = std::move(subscriptions); }

protected:
    void showEvent(QShowEvent* event) override {
        // Any earlier registrations are removed first, so a second show does not observe each name
        // twice.
        context_.notifications.removeObserver(this);
        for (const auto& [name, handler] : subscriptions_) context_.notifications.observe(name, this, handler);
        QWidget::showEvent(event);
    }
    void hideEvent(QHideEvent* event) override {
        // Hiding drops every observation, so a hidden palette records no requests.
        context_.notifications.removeObserver(this);
        QWidget::hideEvent(event);
    }

    AppContext& context_;

private:
    std::vector<Subscription> subscriptions_;
};

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    // The heading is 1.4 times the label's default point size, in bold.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    label->setFont(font);
    return label;
}

// The new-prompt sheet's stand-in: window-modal, opened without blocking.
void openNewPromptSheet(QWidget* palette) {
    auto* sheet = new QDialog(palette);
    // The dialog is parented to the palette and deletes itself when closed, so each request
    // creates a fresh sheet.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(QStringLiteral("New Prompt"));
    sheet->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(sheet);
    layout->addWidget(heading(QStringLiteral("New Prompt"), sheet));
    layout->addWidget(new QLabel(QStringLiteral("Paste a prompt to turn it into a Promptfile."), sheet));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, sheet);
    QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    layout->addWidget(buttons);
    sheet->resize(420, 160);
    // open() returns at once, unlike exec(). Window modality blocks only the palette, so the test
    // keeps running.
    sheet->open();
}

}  // namespace

QWidget* makeRecordingPalette(AppContext& context, AppCommands& commands) {
    auto* window = new PlaceholderWindow(context, commands, QStringLiteral("Velto"), QSize(600, 400));
    window->setMinimumSize(500, 300);
    auto* layout = new QVBoxLayout(window);

    auto* toolbar = new QHBoxLayout();
    toolbar->addWidget(heading(QStringLiteral("Velto"), window));
    toolbar->addStretch();
    auto* menuButton = new QToolButton(window);
    menuButton->setText(QStringLiteral("Menu"));
    menuButton->setIcon(QIcon::fromTheme(QStringLiteral("open-menu")));
    menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(menuButton);
    populateAppMenu(menu, commands);
    menuButton->setMenu(menu);
    toolbar->addWidget(menuButton);
    layout->addLayout(toolbar);

    auto* count = new QLabel(window);
    // The lambda captures the state by reference and is called once now to fill the label before
    // any change arrives.
    const auto showCount = [count, &state = context.state] { count->setText(promptsLoadedText(state.prompts().size())); };
    showCount();
    // Using the label as the connection's context disconnects the slot when the label is
    // destroyed.
    QObject::connect(&context.state, &AppState::promptsChanged, count, showCount);
    layout->addWidget(count);

    layout->addWidget(new QLabel(QStringLiteral("Requests"), window));
    auto* requests = new QListWidget(window);
    requests->setObjectName(QStringLiteral("requests"));
    layout->addWidget(requests, 1);

    // Returns a handler that logs `name` for a notification. When the user info has a "promptId",
    // it is appended after a space, e.g. "velto.requestRunSelectedPrompt 42".
    const auto logged = [requests](std::string_view name) {
        return [requests, name](const UserInfo& info) {
            QString line = qText(name);
            if (auto id = userInfoText(info, "promptId")) line += QStringLiteral(" ") + QString::fromStdString(*id);
            requests->addItem(line);
        };
    };
    window->observeWhileShown({
        {"velto.requestNewPrompt",
         [window, log = logged("velto.requestNewPrompt")](const UserInfo& info) {
             log(info);
             openNewPromptSheet(window);
         }},
        {"velto.requestRunSelectedPrompt", logged("velto.requestRunSelectedPrompt")},
        {"velto.requestCopySelectedPrompt", logged("velto.requestCopySelectedPrompt")},
        {"velto.requestEditSelectedPrompt", logged("velto.requestEditSelectedPrompt")},
        {notification::requestRunPrompt, logged(notification::requestRunPrompt)},
    });
    // The window is created without a parent, so the caller owns it.
    return window;
}

}  // namespace velto::app::testing
