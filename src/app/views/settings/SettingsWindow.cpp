#include "app/views/settings/SettingsWindow.hpp"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "app/model/AppContext.hpp"
#include "app/model/Scheduler.hpp"
#include "app/model/state/AppState.hpp"
#include "app/views/AccessibleNames.hpp"
#include "app/views/DesktopConventions.hpp"
#include "app/views/ViewBasics.hpp"
#include "app/views/palette/PaletteLook.hpp"
#include "app/views/settings/ErrorText.hpp"
#include "app/views/StatusRow.hpp"
#include "app/views/settings/SettingsLayout.hpp"
#include "app/views/settings/SettingsTabs.hpp"

namespace velto::app {

namespace {

struct TabItem {
    SettingsTab tab;
    const char* label;
    std::string_view icon;  // the icon theme's name; Velto draws each one itself without a theme
};

constexpr std::array<TabItem, 4> tabItems{{
    {SettingsTab::ai, "AI", "starred"},
    {SettingsTab::workspace, "Workspace", "folder"},
    {SettingsTab::sharing, "Sharing", "document-send"},
    {SettingsTab::aboutAdvanced, "About & Advanced", "preferences-system"},
}};

// The tab icons in the tab text's colour, drawn again when the palette changes (light to dark).
class TabIcons final : public QObject {
public:
    explicit TabIcons(QTabWidget* tabs) : QObject(tabs), tabs_(tabs) {
        tabs->installEventFilter(this);
        paint();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) paint();
        return false;
    }

private:
    void paint() {
        const QColor ink = tabs_->palette().color(QPalette::Active, QPalette::WindowText);
        for (std::size_t i = 0; i < tabItems.size() && i < static_cast<std::size_t>(tabs_->count()); ++i) {
            tabs_->setTabIcon(static_cast<int>(i), palettelook::icon(tabItems[i].icon, QStyle::SP_CustomBase, ink, tabs_));
        }
    }

    QTabWidget* tabs_;
};

int tabIndex(SettingsTab tab) {
    for (std::size_t i = 0; i < tabItems.size(); ++i) {
        if (tabItems[i].tab == tab) return static_cast<int>(i);
    }
    return 0;
}

}  // namespace

QWidget* pageLink(AppState& state, const QString& title, std::string_view address, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* failure = new ErrorText(row);
    failure->setObjectName(QStringLiteral("openFailure:") + qtext(address));
    QAbstractButton* link = linkText(
        title,
        [opener = state.services().fileOpener, address = std::string(address), line = QPointer<ErrorText>(failure)] {
            if (!opener) return;
            line->showText({});
            // The browser may be found missing seconds later, or Settings closed by then.
            const auto fail = [line, address] {
                if (line) line->showText(qtext(couldNotOpenText(address)));
            };
            if (!opener->open(address, [fail](bool opened) {
                    if (!opened) fail();
                })) {
                fail();
            }
        },
        row);
    layout->addWidget(link, 0, Qt::AlignLeft);
    layout->addWidget(statusRow({failure}, row));
    return row;
}

QWidget* saveFailureLine(AppState& state, std::string_view preferenceKey, QWidget* parent) {
    auto* line = new ErrorText(parent);
    line->setObjectName(QStringLiteral("saveFailure:") + qtext(preferenceKey));
    PreferenceWrites& writes = state.preferenceWrites();
    const auto follow = [line, &writes, key = std::string(preferenceKey)] {
        const auto failure = writes.failure(key);
        line->showText(failure ? QString::fromStdString(*failure) : QString());
    };
    follow();
    QObject::connect(&writes, &PreferenceWrites::failuresChanged, line, follow);
    // A failure may come as a field is typed in: the fields below stay where they are.
    return statusRow({line}, parent);
}

SettingsWindow::SettingsWindow(AppContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window), context_(context), sheetFactory_(makeSharingSheet) {
    setWindowTitle(QStringLiteral("Settings"));
    exposeAsWindow(this);
    closeOnEscape(this);
    // What the next run uses: the settings file as it is now. While the window is open the
    // state follows the file as it changes, and the controls follow the state.
    context_.state.followSettingsFile();

    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    layout->addWidget(tabs_);

    for (const TabItem& item : tabItems) {
        QWidget* page = nullptr;
        switch (item.tab) {
            case SettingsTab::ai: page = makeAISettingsTab(context_, tabs_); break;
            case SettingsTab::workspace: page = makeWorkspaceSettingsTab(context_, tabs_); break;
            case SettingsTab::sharing:
                page = makeSharingSettingsTab(
                    context_, [this](SharingSheetRoute route) { presentSharingSheet(route); }, tabs_);
                break;
            case SettingsTab::aboutAdvanced: page = makeAboutSettingsTab(context_, tabs_); break;
        }
        // A lone "&" would mark the next letter as a keyboard shortcut.
        tabs_->addTab(page, QString::fromLatin1(item.label).replace(QLatin1Char('&'), QStringLiteral("&&")));
    }
    new TabIcons(tabs_);
    // Ctrl+Tab and Ctrl+PgDn turn the page from wherever the keyboard is in it, as in every
    // window with tabs: Qt's tabs take them only while the tab bar has the keyboard. The
    // keyboard then stays on the tabs, where the next Tab enters the page.
    for (const auto& [keys, step] :
         {std::pair{QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, 1},
          std::pair{QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                                        QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
                    -1}}) {
        auto* turn = new QAction(this);
        turn->setShortcuts(keys);
        turn->setShortcutContext(Qt::WindowShortcut);
        connect(turn, &QAction::triggered, tabs_, [this, step] {
            const int count = tabs_->count();
            if (count == 0) return;
            tabs_->setCurrentIndex((tabs_->currentIndex() + step + count) % count);
            tabs_->tabBar()->setFocus(Qt::TabFocusReason);
        });
        addAction(turn);
    }

    // At least 420 wide, and wider where the desktop's font needs it: every tab's title shows
    // and no page is cut at its side.
    const QMargins margins = layout->contentsMargins();
    const int least = std::max({420, layout->totalMinimumSize().width(),
                                tabs_->tabBar()->sizeHint().width() + margins.left() + margins.right()});
    setMinimumSize(least, 520);
    setMaximumWidth(std::max(520, least));
    resize(sizeHint());

    // Bound both ways, connected only once the tabs stand: adding the first one selects it,
    // which must not overwrite the tab the state asked for.
    AppState& state = context_.state;
    tabs_->setCurrentIndex(tabIndex(state.settingsTabSelection()));
    connect(&state, &AppState::settingsTabSelectionChanged, tabs_,
            [this, &state] { tabs_->setCurrentIndex(tabIndex(state.settingsTabSelection())); });
    connect(tabs_, &QTabWidget::currentChanged, &state, [&state](int index) {
        if (index >= 0 && index < static_cast<int>(tabItems.size())) {
            state.setSettingsTabSelection(tabItems[static_cast<std::size_t>(index)].tab);
        }
    });
}

SettingsWindow::~SettingsWindow() = default;

QSize SettingsWindow::sizeHint() const { return {std::max(480, minimumWidth()), 640}; }

void SettingsWindow::setSharingSheetFactory(SharingSheetFactory factory) { sheetFactory_ = std::move(factory); }

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    bringSettingsToFront(context_);
}

void SettingsWindow::presentSharingSheet(SharingSheetRoute route) {
    // The sheet is window-modal: a second one cannot be asked for while one is up.
    if (sharingSheet_ || !sheetFactory_) return;
    QDialog* sheet = sheetFactory_(route, context_, this);
    if (!sheet) return;
    activeSharingSheet_ = route;
    sharingSheet_ = sheet;
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        activeSharingSheet_.reset();
        sharingSheet_ = nullptr;
        sheet->deleteLater();
    });
    sheet->open();
}

void bringSettingsToFront(AppContext& context) {
    context.scheduler.schedule(std::chrono::milliseconds(0), [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || !window->windowTitle().contains(QStringLiteral("Settings"), Qt::CaseInsensitive)) {
                continue;
            }
            window->raise();
            window->activateWindow();
            return;
        }
    });
}

}  // namespace velto::app
