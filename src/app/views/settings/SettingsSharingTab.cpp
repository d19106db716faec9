// The Sharing tab: the GitHub connection, the two sharing sheets, the sharing preferences and
// the way to the support window.
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "app/model/AppContext.hpp"
#include "app/model/sharing/GitHubSharingState.hpp"
#include "app/model/state/AppState.hpp"
#include "app/model/state/SettingsContent.hpp"
#include "app/views/Styling.hpp"
#include "app/views/ViewBasics.hpp"
#include "app/views/settings/ErrorText.hpp"
#include "app/views/StatusRow.hpp"
#include "app/views/settings/SettingsLayout.hpp"
#include "app/views/settings/SettingsTabs.hpp"
#include "app/views/LineLength.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app {

namespace {

// A filled green circle with a white tick: the mark of a working connection.
QPixmap connectedMark(int size) {
    // The bitmap is twice `size` on each side with a device pixel ratio of 2. It lays out as
    // size×size logical pixels but is drawn at double density, and the painter works in logical
    // units. For example, size 16 gives a 32×32 bitmap shown at 16×16.
    QPixmap mark(size * 2, size * 2);
    mark.setDevicePixelRatio(2);
    // Transparent first, so the corners outside the circle stay see-through.
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2e, 0xa0, 0x43));
    // The circle is inset by half a pixel on each side so its antialiased edge is not clipped at
    // the border; at size 16 it spans 0.5 to 15.5.
    painter.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    // The stroke scales with the mark (2 logical pixels at size 16), and round caps and joins
    // soften the ends and the bend.
    QPen tick(Qt::white, size / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(tick);
    // The points are fractions of `size`, so the tick keeps its place at any size; at size 16 they
    // are (4.48, 8.32), (7.04, 10.88) and (11.52, 5.76).
    painter.drawPolyline(QPolygonF({QPointF(size * 0.28, size * 0.52), QPointF(size * 0.44, size * 0.68),
                                    QPointF(size * 0.72, size * 0.36)}));
    return mark;
}

// The form shown while no account is connected: a hidden token field, the Connect button, a hint
// and a link for making a token. Every widget is parented to `form`, so it goes with it.
QWidget* notConnectedForm(AppContext& context, QWidget* parent) {
    GitHubSharingState& state = context.sharing;
    auto* form = new QWidget(parent);
    auto* rows = new QFormLayout(form);
    rows->setContentsMargins(0, 0, 0, 0);
    auto* token = new QLineEdit(form);
    token->setObjectName(QStringLiteral("gitHubToken"));
    token->setEchoMode(QLineEdit::Password);
    token->setPlaceholderText(QStringLiteral("ghp_") + QString(4, QChar(0x2022)));
    token->setMaximumWidth(settingsFieldWidth);
    refuseCutPastes(token);
    // The field follows the state's token, including changes made elsewhere. textEdited fires only
    // for a person's edits, not for followText's setText, so the two bindings never feed each
    // other.
    followText(token, state,
               {&GitHubSharingState::githubToken, &GitHubSharingState::setGithubToken,
                &GitHubSharingState::githubTokenChanged});
    // Typing changes only the state's copy; Connect stores it.
    QObject::connect(token, &QLineEdit::textEdited, &state,
                     [&state](const QString& text) { state.setGithubToken(text.toStdString()); });
    rows->addRow(QStringLiteral("Token"), token);

    auto* connect = new QPushButton(QStringLiteral("Connect"), form);
    rows->addRow(leftAligned(connect));
    connect->setObjectName(QStringLiteral("gitHubConnect"));
    veltoGlassProminentButtonStyle(connect);
    // Connect is enabled only while text::isBlank says the state's token is not blank. The check
    // runs again on each githubTokenChanged, so it tracks every keystroke.
    const auto enable = [connect, &state] { connect->setEnabled(!text::isBlank(state.githubToken())); };
    // This call sets the starting state; the signal only reports later changes.
    enable();
    QObject::connect(&state, &GitHubSharingState::githubTokenChanged, connect, enable);
    // Not disabled while the save runs: the state applies whichever answer is the latest.
    QObject::connect(connect, &QPushButton::clicked, &state, [&state] { state.saveGitHubToken(); });

    rows->addRow(secondaryText(QStringLiteral("Create a PAT with 'gist' scope to share prompts."), form));
    // pageLink shows its own red line under the link if the page cannot be opened.
    rows->addRow(pageLink(context.state, QStringLiteral("Create GitHub Token ") + QChar(0x2192),
                          settingsLink::gitHubNewToken, form));
    return form;
}

// The form shown while connected: a status line (mark, account, Disconnect), then two buttons that
// hand a SharingSheetRoute to `present`; what happens next is up to `present`.
QWidget* connectedForm(AppContext& context, const std::function<void(SharingSheetRoute)>& present,
                       QWidget* parent) {
    GitHubSharingState& state = context.sharing;
    auto* form = new QWidget(parent);
    auto* rows = new QFormLayout(form);
    rows->setContentsMargins(0, 0, 0, 0);

    // This layout has no parent of its own; addRow below hands it to the form layout.
    auto* status = new QHBoxLayout();
    status->setSpacing(8);
    auto* mark = new QLabel(form);
    mark->setPixmap(connectedMark(16));
    status->addWidget(mark);
    auto* account = new QLabel(form);
    account->setObjectName(QStringLiteral("gitHubAccount"));
    // Rich text is needed for the bold login, which is why the login is escaped below.
    account->setTextFormat(Qt::RichText);
    // With a login "abc" this shows "Connected as @abc" with the login in bold; with no login it
    // shows only "Connected".
    const auto follow = [account, &state] {
        const auto& login = state.githubUsername();
        // The login comes from GitHub: shown as text, never read as markup.
        account->setText(login ? QStringLiteral("Connected as <b>@%1</b>").arg(QString::fromStdString(*login).toHtmlEscaped())
                               : QStringLiteral("Connected"));
    };
    follow();
    QObject::connect(&state, &GitHubSharingState::githubUsernameChanged, account, follow);
    status->addWidget(account);
    // The stretch pushes Disconnect to the far side of the line.
    status->addStretch();
    auto* disconnect = new QPushButton(QStringLiteral("Disconnect"), form);
    disconnect->setObjectName(QStringLiteral("gitHubDisconnect"));
    // The form does not switch here; gitHubSection swaps the forms when the state emits
    // isGitHubConnectedChanged.
    QObject::connect(disconnect, &QPushButton::clicked, &state, [&state] { state.disconnectGitHub(); });
    status->addWidget(disconnect);
    rows->addRow(status);

    auto* gists = new QPushButton(QStringLiteral("View My Gists"), form);
    rows->addRow(leftAligned(gists));
    gists->setObjectName(QStringLiteral("viewMyGists"));
    // `present` is copied into the lambda because the parameter is a reference that does not
    // outlive this call; `form` as the receiver ends the connection with the form.
    QObject::connect(gists, &QPushButton::clicked, form, [present] { present(SharingSheetRoute::gistList); });
    auto* tribe = new QPushButton(QStringLiteral("Share Tribe..."), form);
    rows->addRow(leftAligned(tribe));
    tribe->setObjectName(QStringLiteral("shareTribe"));
    QObject::connect(tribe, &QPushButton::clicked, form, [present] { present(SharingSheetRoute::tribeShare); });
    AppState& prompts = context.state;
    // Share Tribe is enabled only while availableTribes() is not empty, checked again on every
    // promptsChanged.
    const auto enable = [tribe, &prompts] { tribe->setEnabled(!prompts.availableTribes().empty()); };
    enable();
    QObject::connect(&prompts, &AppState::promptsChanged, tribe, enable);
    return form;
}

// Both forms are built once and live as long as the section, so their connections stay in place
// while visibility flips between them.
QGroupBox* gitHubSection(AppContext& context, std::function<void(SharingSheetRoute)> present, QWidget* parent) {
    GitHubSharingState& state = context.sharing;
    auto* section = new QGroupBox(QStringLiteral("GitHub"), parent);
    auto* layout = new QVBoxLayout(section);
    // One form or the other, chosen anew whenever the connection changes.
    QWidget* disconnected = notConnectedForm(context, section);
    QWidget* connected = connectedForm(context, present, section);
    // Exactly one of the two forms is visible at any time, since both read the same
    // isGitHubConnected().
    const auto follow = [connected, disconnected, &state] {
        connected->setVisible(state.isGitHubConnected());
        disconnected->setVisible(!state.isGitHubConnected());
    };
    follow();
    QObject::connect(&state, &GitHubSharingState::isGitHubConnectedChanged, section, follow);
    layout->addWidget(disconnected);
    layout->addWidget(connected);

    // A token the keyring refused to store or remove, until a later write of it succeeds;
    // else a stored token that could not be read, or no keyring to store one in.
    auto* failure = new ErrorText(section);
    failure->setObjectName(QStringLiteral("gitHubKeyringError"));
    // A write failure's message wins; without one, the line shows keyringStatusLine of the token's
    // keyring item status. Both signals below are followed because the text depends on both
    // values.
    const auto showFailure = [failure, &state] {
        const auto error = state.keyringWriteFailure(keyringAccount::gitHubToken);
        failure->showText(error ? QString::fromStdString(*error)
                                : qtext(keyringStatusLine(state.keyringItemStatus(keyringAccount::gitHubToken), true)));
    };
    showFailure();
    QObject::connect(&state, &GitHubSharingState::keyringWriteFailureChanged, failure, showFailure);
    QObject::connect(&state, &GitHubSharingState::keyringItemStatusChanged, failure, showFailure);
    layout->addWidget(statusRow({failure}, section));
    return section;
}

// A section with one switch, the failure of its last save and a line about it.
QGroupBox* toggleSection(AppContext& context, const QString& title, const QString& label, const QString& explanation,
                         StateFlag<GitHubSharingState> flag, void (GitHubSharingState::*save)(),
                         std::string_view preferenceKey, QWidget* parent) {
    // settingsSection fills `rows` with the section's form layout; it starts null and is used only
    // after that call.
    QFormLayout* rows = nullptr;
    QGroupBox* section = settingsSection(title, rows, parent);
    // The switch only follows the flag until a person clicks it; then it assigns the flag and runs
    // `save`.
    rows->addRow(boundToggle(label, context.sharing, flag, save, section));
    // The line shows failures recorded under `preferenceKey`, so the key passed must be the one
    // `save` writes under.
    rows->addRow(saveFailureLine(context.state, preferenceKey, section));
    rows->addRow(secondaryText(explanation, section));
    return section;
}

}  // namespace

// The page is built on a scrolling page; `present` reaches only the GitHub section's buttons.
QWidget* makeSharingSettingsTab(AppContext& context, std::function<void(SharingSheetRoute)> present,
                                QWidget* parent) {
    QVBoxLayout* sections = nullptr;
    QWidget* page = scrollingPage(sections, parent);
    // The sections go into the widget that owns the `sections` layout, the page's scrolled
    // content, rather than the outer page.
    QWidget* content = sections->parentWidget();
    // `present` is moved because this function has no further use for it.
    sections->addWidget(gitHubSection(context, std::move(present), content));
    QGroupBox* secret = toggleSection(
        context, QStringLiteral("Defaults"), QStringLiteral("Create secret gists by default"),
        QStringLiteral("Secret gists are not discoverable but can be shared via URL."),
        {&GitHubSharingState::defaultSecretGists, &GitHubSharingState::setDefaultSecretGists,
         &GitHubSharingState::defaultSecretGistsChanged},
        &GitHubSharingState::saveDefaultSecretGists, prefkey::defaultSecretGists, content);
    secret->setObjectName(QStringLiteral("secretGistsSection"));
    sections->addWidget(secret);
    // The two toggle sections differ only in texts, flag, save method, preference key and object
    // name.
    QGroupBox* high = toggleSection(
        context, QStringLiteral("High Confidentiality"), QStringLiteral("Allow sharing high-confidentiality prompts"),
        QStringLiteral("When disabled, prompts with confidentiality: high cannot be shared."),
        {&GitHubSharingState::allowHighConfidentialitySharing, &GitHubSharingState::setAllowHighConfidentialitySharing,
         &GitHubSharingState::allowHighConfidentialitySharingChanged},
        &GitHubSharingState::saveAllowHighConfidentialitySharing, prefkey::allowHighConfidentialitySharing, content);
    high->setObjectName(QStringLiteral("highConfidentialitySection"));
    sections->addWidget(high);
    sections->addWidget(needHelpSection(
        context,
        QStringLiteral("For sharing failures, run Sharing Quick Fix first. If it persists, generate a support pack in "
                       "Diagnostics."),
        QStringLiteral("Open Sharing Quick Fix"), QStringLiteral("Open Sharing Diagnostics"), SupportCategory::sharing,
        content));
    // The stretch keeps the sections packed at the top when the page is taller than they are.
    sections->addStretch();
    // This runs last so every section's form is already in place.
    alignFormLabels(content);
    return page;
}

}  // namespace velto::app
