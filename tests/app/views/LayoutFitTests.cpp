// Every window and sheet shows each of its controls whole, at its minimum and at its default
// size, light and dark, in the platform's font and in the larger one GNOME gives (Cantarell
// 11): a control that lies outside its window, is cut by a frame it sits in, or shows less
// than its text is a fault. Run through tests/app/run-in-session with the GTK platform theme
// (QT_QPA_PLATFORMTHEME=gtk3) the same walk checks the real theme.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/model/SheetContexts.hpp"
#include "app/views/DesktopConventions.hpp"
#include "app/views/PlainTextField.hpp"
#include "app/views/newprompt/NewPromptSheet.hpp"
#include "app/views/palette/PaletteWindow.hpp"
#include "app/views/run/RunSheet.hpp"
#include "app/views/settings/DisclosureGroup.hpp"
#include "app/views/settings/ErrorText.hpp"
#include "app/views/settings/SettingsWindow.hpp"
#include "app/views/sharing/GistListSheet.hpp"
#include "app/views/sharing/TribeShareSheet.hpp"
#include "app/views/support/SupportWindow.hpp"
#include "support/ControlPlaces.hpp"
#include "support/DarkPalette.hpp"
#include "support/ManualScheduler.hpp"
#include "support/PaletteFixture.hpp"
#include "support/SettingsWorld.hpp"
#include "support/SharingWorld.hpp"
#include "support/SheetFixture.hpp"
#include "support/SupportWindowWorld.hpp"
#include "support/TempDir.hpp"
#include "support/VeltoProcess.hpp"

namespace velto::app {
namespace {

QString widgetName(const QWidget* widget) {
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) name += QStringLiteral(" #") + widget->objectName();
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
    if (!text.isEmpty()) name += QStringLiteral(" \"") + text.left(40) + QStringLiteral("\"");
    return name;
}

// The viewport of a scroll area whose content moves in this direction: what it cuts off
// there is scrolled to, not lost.
bool scrolls(const QWidget* widget, Qt::Orientation direction) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
    if (area == nullptr || area->viewport() != widget) return false;
    const Qt::ScrollBarPolicy policy =
        direction == Qt::Vertical ? area->verticalScrollBarPolicy() : area->horizontalScrollBarPolicy();
    return policy != Qt::ScrollBarAlwaysOff;
}

QString plainText(const QLabel* label) {
    if (label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text())) return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// What of `widget` itself shows less than it holds.
void checkContent(const QWidget* widget, QStringList& faults) {
    if (const auto* label = qobject_cast<const QLabel*>(widget); label && label->pixmap().isNull()) {
        const QString text = plainText(label);
        if (text.isEmpty()) return;
        const QFontMetrics metrics = label->fontMetrics();
        const int room = label->contentsRect().width() - 2 * label->margin() - 2 * label->indent();
        if (label->wordWrap()) {
            int longest = 0;
            for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
                longest = std::max(longest, metrics.horizontalAdvance(word));
            }
            if (longest > room) faults << widgetName(widget) + QStringLiteral(" cuts a word");
            if (label->height() < label->heightForWidth(label->width())) {
                faults << widgetName(widget) + QStringLiteral(" is shorter than its lines");
            }
        } else if (label->width() < label->sizeHint().width()) {
            faults << widgetName(widget) + QStringLiteral(" is narrower than its text");
        }
        return;
    }
    // A button that shows only its icon keeps its text for screen readers.
    const auto* tool = qobject_cast<const QToolButton*>(widget);
    if (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly) return;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty()) {
        // A button drawn by hand may give no minimum of its own: then it needs its size hint.
        const QSize minimum = button->minimumSizeHint();
        const int needed = minimum.isValid() ? std::min(minimum.width(), button->sizeHint().width())
                                             : button->sizeHint().width();
        if (button->width() < needed) {
            faults << widgetName(widget) + QStringLiteral(" is narrower than its text");
        }
        return;
    }
    if (const auto* bar = qobject_cast<const QTabBar*>(widget)) {
        for (int tab = 0; tab < bar->count(); ++tab) {
            if (!bar->rect().contains(bar->tabRect(tab))) {
                faults << widgetName(widget) + QStringLiteral(" hides the tab \"") + bar->tabText(tab) + QStringLiteral("\"");
            }
        }
    }
}

// Every visible control of `window` that lies outside it or is cut by a frame it sits in
// (content a scroll area scrolls to is not cut), or shows less than it holds.
QStringList fitFaults(QWidget* window) {
    QStringList faults;
    const QRect windowRect = window->rect();
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->isWindow() || widget->window() != window) continue;
        QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
        for (QWidget* frame = widget->parentWidget(); frame != nullptr; frame = frame->parentWidget()) {
            const QRect bounds = frame == window ? windowRect : QRect(frame->mapTo(window, QPoint(0, 0)), frame->size());
            const bool cutAcross = !scrolls(frame, Qt::Horizontal) &&
                                   (shown.left() < bounds.left() || shown.right() > bounds.right());
            const bool cutDown =
                !scrolls(frame, Qt::Vertical) && (shown.top() < bounds.top() || shown.bottom() > bounds.bottom());
            if (cutAcross || cutDown) {
                faults << widgetName(widget) + QStringLiteral(" is cut by ") +
                              (frame == window ? QStringLiteral("the window") : widgetName(frame));
                break;
            }
            shown = shown.intersected(bounds);
            if (shown.isEmpty() || frame == window) break;  // scrolled out of sight
        }
        checkContent(widget, faults);
    }
    return faults;
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

// What one window is checked in: at each of the sizes, in each palette and font.
struct Look {
    std::string name;
    QPalette palette;
    std::optional<QFont> font;
};

std::vector<Look> looks() {
    const QPalette light = QApplication::style()->standardPalette();
    std::vector<Look> result{{"light", light, std::nullopt}, {"dark", testing::darkPalette(), std::nullopt}};
    // Offscreen, the platform's font is Qt's own; a GNOME desktop gives Cantarell 11 (or its
    // stand-in), which is wider.
    if (qgetenv("QT_QPA_PLATFORMTHEME") != "gtk3") {
        result.push_back({"light, Cantarell 11", light, QFont(QStringLiteral("Cantarell"), 11)});
        result.push_back({"dark, Cantarell 11", testing::darkPalette(), QFont(QStringLiteral("Cantarell"), 11)});
    }
    return result;
}

class LayoutFit : public ::testing::Test {
protected:
    LayoutFit() : font_(QApplication::font()), palette_(QApplication::palette()) {
        // Asked for, the GTK theme must be the one in use: it gives GTK's font ("Sans", or the
        // desktop's), where Qt's own theme on X gives "Sans Serif".
        if (qgetenv("QT_QPA_PLATFORMTHEME") == "gtk3") {
            EXPECT_NE(QApplication::font().family(), "Sans Serif") << "the GTK platform theme did not load";
        }
    }
    ~LayoutFit() override {
        QApplication::setFont(font_);
        QApplication::setPalette(palette_);
    }

    // Builds the window anew in each look (so that it starts from that look's font), shows it
    // at its minimum and at its default size, and reports every fault found. `prepare` puts
    // the window in the state to be checked once shown.
    void expectFits(const std::string& what, const std::function<QWidget*()>& make,
                    const std::function<void(QWidget*)>& prepare = {}) {
        for (const Look& look : looks()) {
            QApplication::setPalette(look.palette);
            QApplication::setFont(look.font.value_or(font_));
            std::unique_ptr<QWidget> window(make());
            const QSize initial = window->size();
            window->show();
            if (prepare) prepare(window.get());
            settle();
            for (const auto& [size, sizeName] : {std::pair{window->minimumSize(), "minimum"}, std::pair{initial, "default"}}) {
                window->resize(size);
                settle();
                const QStringList faults = fitFaults(window.get());
                EXPECT_TRUE(faults.isEmpty()) << what << " at its " << sizeName << " size " << size.width() << "x"
                                              << size.height() << " (" << look.name << "):\n  "
                                              << faults.join(QStringLiteral("\n  ")).toStdString();
            }
            window->hide();
        }
    }

protected:
    QFont font_;
    QPalette palette_;
};

TEST_F(LayoutFit, EachSettingsTabWithItsGroupsOpen) {
    testing::ManualScheduler scheduler;
    for (const SettingsTab tab : {SettingsTab::ai, SettingsTab::workspace, SettingsTab::sharing, SettingsTab::aboutAdvanced}) {
        for (const bool connected : {false, true}) {
            if (connected && tab != SettingsTab::sharing) continue;
            testing::SettingsWorld world(scheduler, R"("velto.openaiModel": "my-finetune-of-gpt-4o-2024-08-06")");
            world.state->setSettingsTabSelection(tab);
            world.state->setDefaultPromptInstallStatus("Installed 13, skipped 0, overwritten 0.");
            if (connected) {
                world.state->sharing().setIsGitHubConnected(true);
                world.state->sharing().setGithubUsername("octo-velto");
            }
            expectFits(
                "Settings, tab " + std::to_string(static_cast<int>(tab)) + (connected ? ", connected" : ""),
                [&] { return new SettingsWindow(*world.context); },
                [](QWidget* window) {
                    for (auto* group : window->findChildren<DisclosureGroup*>()) group->setExpanded(true);
                });
        }
    }
}

TEST_F(LayoutFit, SupportWindowAtEachStep) {
    testing::ManualScheduler scheduler;
    testing::SupportWindowWorld world(scheduler);
    for (const SupportFlowStep step : {SupportFlowStep::quickFix, SupportFlowStep::diagnostics, SupportFlowStep::escalation}) {
        expectFits(
            "Support window, step " + std::to_string(static_cast<int>(step)),
            [&] { return new SupportWindow(world.context, world.harness.options); },
            [step](QWidget* window) {
                SupportModel& model = static_cast<SupportWindow*>(window)->model();
                model.setFlowStep(step);
                model.setCaseErrorText("Failed to load prompts: Invalid front matter in notes.velto.md");
                model.generateCasefilePreview();
            });
    }
}

TEST_F(LayoutFit, PaletteWithAndWithoutPrompts) {
    testing::PaletteFixture fixture;
    fixture.setLoad({testing::makePrompt({.id = "1", .title = "Weekly status report for the leadership team",
                                          .tags = {"default", "writing", "status"},
                                          .goal = "Summarise the week for people who were not there.",
                                          .vibe = "teaser"}),
                     testing::makePrompt({.id = "2", .title = "Code review", .goal = "Review a change."})});
    fixture.load();
    AppContext context = fixture.context();
    expectFits("Palette with prompts", [&] { return new PaletteWindow(context); });
    fixture.setLoad({});
    fixture.load();
    expectFits("Palette without prompts", [&] { return new PaletteWindow(context); });
}

TEST_F(LayoutFit, RunAndNewPromptSheets) {
    testing::SheetFixture fixture;
    AppContext context = fixture.context();
    PromptDocument prompt = testing::makePrompt({.id = "3", .title = "Release notes for the next version",
                                                 .goal = "Turn merged changes into release notes.",
                                                 .body = "Notes for {{product_name}}: {{changes}}"});
    InputDefinition audience;
    audience.type = InputType::enum_;
    // A choice of a few hundred characters fits the column as a short one does.
    audience.enumValues = std::vector<std::string>{
        "developers", "customers", "executives",
        "everyone who reads the changelog: the developers who build on the library, the customers who run "
        "the application every day, the support staff who answer their questions, and the executives who "
        "decide what comes next"};
    audience.defaultValue = AnyCodableValue::string(audience.enumValues->back());
    audience.description = "Who reads the notes.";
    InputDefinition changes;
    changes.type = InputType::text;
    changes.description = "One change per line.";
    InputDefinition links;
    links.type = InputType::boolean;
    links.required = false;
    prompt.inputs = {{"audience", audience}, {"changes", changes}, {"include_links", links}};
    expectFits("Run sheet", [&] { return new RunSheet(context, prompt, runSheetContext(context)); });
    expectFits("New-prompt sheet", [&] { return new NewPromptSheet(context); });
}

TEST_F(LayoutFit, GistListAndTribeShareSheets) {
    testing::SharingWorld world;
    world.loadPrompts({{.title = "Daily Standup", .tribe = "launch"}, {.title = "Roadmap", .tribe = "launch"}});
    expectFits("Gist list sheet", [&] { return new GistListSheet(world.context); });
    expectFits("Tribe share sheet", [&] { return new TribeShareSheet(world.context); });
}

// A 1366×768 screen at 150 %: Qt draws each of the windows' pixels as 1.5 of the screen's,
// so to them the screen is 911×512. The offscreen platform makes such a screen when started
// with a configuration file; the test runs itself again on it.
constexpr int smallScreenWidth = 1366;
constexpr int smallScreenHeight = 768;

bool onSmallHiDpiScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return QGuiApplication::platformName() == QLatin1String("offscreen") && screen &&
           qFuzzyCompare(screen->devicePixelRatio(), 1.5) &&
           screen->geometry().width() == qRound(smallScreenWidth / 1.5);
}

// Opens each window on that screen as the application does (DesktopConventions places it
// when it is shown) and checks that it lies wholly on the screen, that its minimum fits
// there, and that at the size it opens at and at its minimum every control shows whole or
// can be scrolled to.
class LayoutFitSmallHiDpi : public LayoutFit {
protected:
    void SetUp() override {
        ASSERT_TRUE(onSmallHiDpiScreen()) << "runs on the small screen only (SmallHiDpiScreen starts it there)";
        qApp->installEventFilter(&conventions_);
    }

    void expectOpensOnScreen(const std::string& what, const std::function<QWidget*()>& make,
                             const std::function<void(QWidget*)>& prepare = {}) {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        for (const Look& look : looks()) {
            QApplication::setPalette(look.palette);
            QApplication::setFont(look.font.value_or(font_));
            std::unique_ptr<QWidget> window(make());
            window->show();
            if (prepare) prepare(window.get());
            settle();
            const std::string where = what + " (" + look.name + ")";
            EXPECT_TRUE(available.contains(window->frameGeometry()))
                << where << " opens at " << window->x() << "," << window->y() << " " << window->width() << "x"
                << window->height() << ", off the screen's " << available.width() << "x" << available.height();
            EXPECT_LE(window->minimumWidth(), available.width()) << where;
            EXPECT_LE(window->minimumHeight(), available.height()) << where;
            for (const auto& [size, sizeName] : {std::pair{window->size(), "opening"}, std::pair{window->minimumSize(), "minimum"}}) {
                window->resize(size);
                settle();
                const QStringList faults = fitFaults(window.get());
                EXPECT_TRUE(faults.isEmpty()) << where << " at its " << sizeName << " size " << size.width() << "x"
                                              << size.height() << ":\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
            }
            window->hide();
        }
    }

private:
    DesktopConventions conventions_;
};
// Disabled in ordinary runs: SmallHiDpiScreen runs them in a process of their own on that screen.
using DISABLED_LayoutFitSmallHiDpi = LayoutFitSmallHiDpi;

TEST(SmallHiDpiScreen, EveryWindowFitsAndOpensWithin1366x768At150Percent) {
    velto::testing::TempDir folder;
    const std::filesystem::path configuration = folder / "small-hidpi-screen.json";
    std::ofstream(configuration) << R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": )" << smallScreenWidth
                                 << R"(, "height": )" << smallScreenHeight
                                 << R"(, "logicalDpi": 144, "logicalBaseDpi": 96, "dpr": 1}]})";
    velto::testing::ProcessOptions options;
    options.inheritEnvironment = true;
    options.environment["QT_QPA_PLATFORM"] = "offscreen:configfile=" + configuration.string();
    options.timeout = std::chrono::minutes(5);
    const velto::testing::ProcessResult run =
        velto::testing::runThisTestProgram("DISABLED_LayoutFitSmallHiDpi.*", options);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    // Each case ran there, none skipped.
    EXPECT_EQ(run.out.find("[  SKIPPED ]"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[  PASSED  ]"), std::string::npos) << run.out;
}

TEST_F(DISABLED_LayoutFitSmallHiDpi, SettingsSupportAndThePalette) {
    testing::ManualScheduler scheduler;
    for (const SettingsTab tab : {SettingsTab::ai, SettingsTab::workspace, SettingsTab::sharing, SettingsTab::aboutAdvanced}) {
        testing::SettingsWorld world(scheduler);
        world.state->setSettingsTabSelection(tab);
        expectOpensOnScreen("Settings, tab " + std::to_string(static_cast<int>(tab)),
                            [&] { return new SettingsWindow(*world.context); },
                            [](QWidget* window) {
                                for (auto* group : window->findChildren<DisclosureGroup*>()) group->setExpanded(true);
                            });
    }
    testing::SupportWindowWorld support(scheduler);
    for (const SupportFlowStep step : {SupportFlowStep::quickFix, SupportFlowStep::diagnostics, SupportFlowStep::escalation}) {
        expectOpensOnScreen(
            "Support window, step " + std::to_string(static_cast<int>(step)),
            [&] { return new SupportWindow(support.context, support.harness.options); },
            [step](QWidget* window) {
                SupportModel& model = static_cast<SupportWindow*>(window)->model();
                model.setFlowStep(step);
                model.setCaseErrorText("Failed to load prompts: Invalid front matter in notes.velto.md");
                model.generateCasefilePreview();
            });
    }
    testing::PaletteFixture fixture;
    fixture.setLoad({testing::makePrompt({.id = "1", .title = "Weekly status report"})});
    fixture.load();
    AppContext context = fixture.context();
    expectOpensOnScreen("Palette", [&] { return new PaletteWindow(context); });
}

TEST_F(DISABLED_LayoutFitSmallHiDpi, TheSheets) {
    testing::SheetFixture fixture;
    AppContext context = fixture.context();
    PromptDocument prompt = testing::makePrompt({.id = "3", .title = "Release notes for the next version",
                                                 .goal = "Turn merged changes into release notes.",
                                                 .body = "{{audience}} {{changes}} {{count}} {{include_links}}"});
    InputDefinition audience;
    audience.type = InputType::enum_;
    audience.enumValues = std::vector<std::string>{"users", "internal", "partners"};
    audience.description = "Who reads the notes.";
    InputDefinition changes;
    changes.type = InputType::text;
    changes.description = "One change per line.";
    InputDefinition count;
    count.type = InputType::number;
    InputDefinition links;
    links.type = InputType::boolean;
    links.required = false;
    prompt.inputs = {{"audience", audience}, {"changes", changes}, {"count", count}, {"include_links", links}};
    expectOpensOnScreen("Run sheet", [&] { return new RunSheet(context, prompt, runSheetContext(context)); });
    expectOpensOnScreen("New-prompt sheet", [&] { return new NewPromptSheet(context); });

    testing::SharingWorld world;
    world.loadPrompts({{.title = "Daily Standup", .tribe = "launch"}, {.title = "Roadmap", .tribe = "launch"}});
    expectOpensOnScreen("Gist list sheet", [&] { return new GistListSheet(world.context); });
    expectOpensOnScreen("Tribe share sheet", [&] { return new TribeShareSheet(world.context); });
}

// The lines that come and go in the sheets (an input's issue, why Render is out of use, a
// failed creation) keep their room on this screen too: no control moves as one shows up.
TEST_F(DISABLED_LayoutFitSmallHiDpi, LinesThatComeAndGoInTheSheetsMoveNoControl) {
    testing::SheetFixture fixture;
    AppContext context = fixture.context();
    PromptDocument prompt = testing::makePrompt({.id = "4", .title = "Count", .body = "{{count}} {{topic}}"});
    InputDefinition count;
    count.type = InputType::number;
    count.defaultValue = AnyCodableValue::integer(3);
    InputDefinition topic;
    topic.type = InputType::string;
    topic.defaultValue = AnyCodableValue::string("owls");
    prompt.inputs = {{"count", count}, {"topic", topic}};
    auto* run = new RunSheet(context, prompt, runSheetContext(context));
    std::unique_ptr<QWidget> runOwner(run);
    run->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(run));
    ASSERT_TRUE(testing::inputsChecked(run->model()));
    testing::settleLayout();
    const auto before = testing::controlPlaces(*run);
    QTest::keyClicks(run->inputControl("count"), "x");
    ASSERT_TRUE(testing::inputsChecked(run->model()));
    testing::settleLayout();
    ASSERT_FALSE(run->model().issues().empty());
    EXPECT_EQ(testing::controlPlaces(*run), before) << "run sheet, an issue came";
    QTest::keyClick(run->inputControl("count"), Qt::Key_Backspace);
    ASSERT_TRUE(testing::inputsChecked(run->model()));
    testing::settleLayout();
    EXPECT_EQ(testing::controlPlaces(*run), before) << "run sheet, the issue went";

    // No key is set: the application's own factory refuses, in the sheet's error line.
    auto* create = new NewPromptSheet(context);
    std::unique_ptr<QWidget> createOwner(create);
    create->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(create));
    QTest::keyClicks(create->findChild<PlainTextField*>(QStringLiteral("promptEditor")), "Summarise this.");
    testing::settleLayout();
    const auto ready = testing::controlPlaces(*create);
    create->findChild<QPushButton*>(QStringLiteral("createButton"))->click();
    auto* error = create->findChild<QLabel*>(QStringLiteral("errorText"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisibleTo(create); }, 5000));
    testing::settleLayout();
    EXPECT_EQ(testing::controlPlaces(*create), ready) << "new-prompt sheet, an error came";
}

}  // namespace
}  // namespace velto::app
