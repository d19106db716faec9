// The About & Advanced tab: the version and the number of loaded prompts, the tribe run
// history switch, and the key of the palette's hot key. The hot key lives in the
// preferences alone: this tab reads it whenever it shows and writes it on a choice, and
// says when another program holds it.
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "app/model/AppContext.hpp"
#include "app/model/Notifications.hpp"
#include "app/model/state/AppState.hpp"
#include "app/model/state/SettingsContent.hpp"
#include "app/model/support/SupportSite.hpp"
#include "app/views/AccessibleNames.hpp"
#include "app/views/ViewBasics.hpp"
#include "app/views/settings/DisclosureGroup.hpp"
#include "app/views/settings/ErrorText.hpp"
#include "app/views/StatusRow.hpp"
#include "app/views/settings/SettingsLayout.hpp"
#include "app/views/settings/SettingsTabs.hpp"
#include "veltokit/VeltoKit.hpp"

namespace velto::app {

namespace {

// Calls `shown` each time the watched widget is shown.
class OnShow final : public QObject {
public:
    OnShow(QWidget* watched, std::function<void()> shown) : QObject(watched), shown_(std::move(shown)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) shown_();
        return false;
    }

private:
    std::function<void()> shown_;
};

// Stores the key of the palette's hot key and asks for the hot key to be registered again.
// A preferences file that cannot be written changes nothing, so nothing is asked then; the
// tab says why under the keys.
void storeHotKey(AppContext& context, std::uint32_t keyCode) {
    if (!context.state.preferenceWrites().write(prefkey::openPaletteKeyCode, static_cast<std::int64_t>(keyCode))) {
        return;
    }
    context.notifications.post(notification::updateGlobalHotKey);
}

QGroupBox* aboutSection(AppState& state, QWidget* parent) {
    QFormLayout* rows = nullptr;
    QGroupBox* section = settingsSection(QStringLiteral("About"), rows, parent);
    rows->addRow(QStringLiteral("Version"), new QLabel(qtext(VeltoKit::version), section));
    auto* count = new QLabel(section);
    count->setObjectName(QStringLiteral("promptsLoaded"));
    const auto follow = [count, &state] { count->setText(QString::number(state.prompts().size())); };
    follow();
    QObject::connect(&state, &AppState::promptsChanged, count, follow);
    rows->addRow(QStringLiteral("Prompts Loaded"), count);
    rows->addRow(pageLink(state, QStringLiteral("Website"), supportSiteURL, section));
    return section;
}

DisclosureGroup* privacyGroup(AppState& state, QWidget* parent) {
    auto* group = new DisclosureGroup(QStringLiteral("Privacy"), parent);
    group->setObjectName(QStringLiteral("privacyGroup"));
    group->content()->addWidget(boundToggle(
        QStringLiteral("Allow run history for tribe prompts"), state,
        {&AppState::allowTribeRunHistory, &AppState::setAllowTribeRunHistory, &AppState::allowTribeRunHistoryChanged},
        &AppState::saveAllowTribeRunHistory, group));
    group->content()->addWidget(saveFailureLine(state, prefkey::allowTribeRunHistory, group));
    group->content()->addWidget(
        secondaryText(QStringLiteral("When disabled, prompts with tribe_id do not write to runs/."), group));
    return group;
}

DisclosureGroup* shortcutsGroup(AppContext& context, QWidget* parent) {
    auto* group = new DisclosureGroup(QStringLiteral("Shortcuts"), parent);
    group->setObjectName(QStringLiteral("shortcutsGroup"));
    auto* rows = new QFormLayout();
    group->content()->addLayout(rows);

    auto* current = new QLabel(group);
    current->setObjectName(QStringLiteral("currentShortcut"));
    QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    monospaced.setPointSizeF(current->font().pointSizeF());
    current->setFont(monospaced);
    rows->addRow(QStringLiteral("Current Shortcut"), current);
    // On X11 the first program to grab a combination keeps it; the registration that follows
    // a choice says whether Velto got it.
    auto* taken = new ErrorText(group);
    taken->setObjectName(QStringLiteral("shortcutTaken"));
    const auto followStatus = [taken, &state = context.state] {
        taken->showText(state.hotKeyStatus() == HotKeyStatus::takenByAnotherProgram
                            ? QStringLiteral("This shortcut is taken by another program. Choose another key.")
                            : QString());
    };
    followStatus();
    QObject::connect(&context.state, &AppState::hotKeyStatusChanged, taken, followStatus);
    // Said as a key is chosen, above the keys: they stay under the pointer.
    rows->addRow(statusRow({taken}, group));

    // Segments of one exclusive group; the id of each is its key code. A screen reader meets
    // them as the choices of one named group.
    auto* keys = new QButtonGroup(group);
    keys->setObjectName(QStringLiteral("shortcutKey"));
    auto* keyChoices = new QWidget(group);
    keyChoices->setObjectName(QStringLiteral("shortcutKeyChoices"));
    exposeAsGroup(keyChoices, QStringLiteral("Shortcut Key"));
    auto* segments = new QHBoxLayout(keyChoices);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    for (const ShortcutKeyChoice& choice : shortcutKeyChoices) {
        auto* segment = new QToolButton(keyChoices);
        exposeAsChoice(segment);
        segment->setText(qtext(choice.label));
        segment->setCheckable(true);
        // A letter's segment at least square; "Space" as wide as its word: five segments of
        // the widest would not fit the narrowest window in a large desktop font.
        segment->setMinimumWidth(segment->sizeHint().height() + 8);
        keys->addButton(segment, static_cast<int>(choice.keyCode));
        segments->addWidget(segment);
    }
    segments->addStretch();
    rows->addRow(QStringLiteral("Shortcut Key"), keyChoices);
    rows->addRow(saveFailureLine(context.state, prefkey::openPaletteKeyCode, group));

    // What the preferences hold now. A stored key none of the segments offers selects none
    // (the hot key still uses it).
    const auto refresh = [current, keys, &context] {
        const AppPreferences& preferences = context.state.preferences();
        current->setText(QString::fromStdString(preferences.openPaletteShortcutDisplayString()));
        const std::uint32_t stored = preferences.openPaletteKeyCode();
        keys->setExclusive(false);
        for (QAbstractButton* segment : keys->buttons()) {
            const bool selected = static_cast<std::uint32_t>(keys->id(segment)) == stored;
            segment->setChecked(selected);
            // Some styles draw a pressed segment barely darker than the others.
            QFont font = segment->font();
            font.setBold(selected);
            segment->setFont(font);
        }
        keys->setExclusive(true);
    };
    refresh();
    new OnShow(group, refresh);
    QObject::connect(keys, &QButtonGroup::idClicked, group, [&context, refresh](int id) {
        const auto chosen = static_cast<std::uint32_t>(id);
        if (chosen != context.state.preferences().openPaletteKeyCode()) storeHotKey(context, chosen);
        refresh();
    });

    group->content()->addWidget(secondaryText(
        QStringLiteral("The shortcut always uses %1 with the selected key.").arg(qtext(defaultHotKeyModifiersText())),
        group));

    auto* reset = new QPushButton(QStringLiteral("Reset to Default (%1)").arg(qtext(defaultHotKeyText())), group);
    reset->setObjectName(QStringLiteral("resetShortcut"));
    // Always writes and asks again, even when the key already is the default.
    QObject::connect(reset, &QPushButton::clicked, group, [&context, refresh] {
        storeHotKey(context, hotkey::defaultKeyCode);
        refresh();
    });
    group->content()->addLayout(leftAligned(reset));

    if (hotKeyNeedsDesktopBinding(QGuiApplication::platformName().toStdString(), isWaylandSession())) {
        QLabel* wayland = secondaryText(
            QStringLiteral("On Wayland, applications cannot register a global shortcut. To open the palette from the "
                           "keyboard, add a custom shortcut in your desktop's keyboard settings that runs:"),
            group);
        wayland->setObjectName(QStringLiteral("waylandShortcutHelp"));
        group->content()->addWidget(wayland);
        auto* command = new QLabel(QStringLiteral("velto-app --open-palette"), group);
        command->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        command->setTextInteractionFlags(Qt::TextSelectableByMouse);
        group->content()->addWidget(command);
    }
    return group;
}

}  // namespace

QWidget* makeAboutSettingsTab(AppContext& context, QWidget* parent) {
    QVBoxLayout* sections = nullptr;
    QWidget* page = scrollingPage(sections, parent);
    QWidget* content = sections->parentWidget();
    sections->addWidget(aboutSection(context.state, content));

    auto* advanced = new QGroupBox(QStringLiteral("Advanced"), content);
    auto* groups = new QVBoxLayout(advanced);
    groups->addWidget(privacyGroup(context.state, advanced));
    groups->addWidget(shortcutsGroup(context, advanced));
    sections->addWidget(advanced);
    sections->addStretch();
    alignFormLabels(content);
    return page;
}

}  // namespace velto::app
