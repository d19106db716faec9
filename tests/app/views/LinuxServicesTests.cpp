#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include "app/platform/LinuxServices.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

TEST(WorkspaceFolderPath, IsThePlainDecodedPathWithoutTrailingSlash) {
    struct Case {
        QUrl url;
        std::optional<std::string> path;
    };
    const std::vector<Case> cases = {
        {QUrl("file:///home/ana/My%20Prompts/"), "/home/ana/My Prompts"},
        {QUrl("file:///home/ana/%C3%9Cbung%20%E6%97%A5%E6%9C%AC"), "/home/ana/Übung 日本"},
        {QUrl::fromLocalFile(QString::fromUtf8("/home/ana/Prompts für alle//")), "/home/ana/Prompts für alle"},
        {QUrl("file:///"), "/"},
        {QUrl("https://example.com/folder"), std::nullopt},
        {QUrl(), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(workspaceFolderPath(c.url), c.path) << c.url.toString().toStdString();
    }
}

// Answers the folder dialog that selectDirectory() is about to open.
void answerFolderDialog(std::function<void(QFileDialog&)> answer) {
    QTimer::singleShot(0, [answer = std::move(answer)] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            ADD_FAILURE() << "no folder dialog";
            return;
        }
        answer(*dialog);
    });
}

TEST(WorkspaceSelector, AsksForAFolderAndGivesItsPlainPath) {
    velto::testing::TempDir root;
    const auto folder = root.path() / "Mes prompts ü";
    std::filesystem::create_directories(folder);

    answerFolderDialog([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Select Velto Workspace Folder");
        EXPECT_EQ(dialog.labelText(QFileDialog::Accept), "Select");
        EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly));
        dialog.setDirectory(QString::fromStdString(folder.string() + "/"));
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(LinuxWorkspaceSelector().selectDirectory(std::nullopt), folder.string());
}

TEST(WorkspaceSelector, OpensAtTheFolderItIsGiven) {
    velto::testing::TempDir root;
    const auto folder = root.path() / "Current Prompts";
    std::filesystem::create_directories(folder);
    std::string shown;
    answerFolderDialog([&](QFileDialog& dialog) {
        shown = dialog.directory().absolutePath().toStdString();
        dialog.reject();
    });
    EXPECT_EQ(LinuxWorkspaceSelector().selectDirectory(folder.string()), std::nullopt);
    EXPECT_EQ(shown, folder.string());
}

TEST(WorkspaceSelector, CancelGivesNothing) {
    answerFolderDialog([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(LinuxWorkspaceSelector().selectDirectory(std::nullopt), std::nullopt);
}

TEST(ClipboardWriter, ReplacesEverythingTheClipboardHeld) {
    QClipboard* clipboard = QApplication::clipboard();
    auto* before = new QMimeData();
    before->setHtml("<b>old</b>");
    before->setText("old");
    clipboard->setMimeData(before);

    LinuxClipboardWriter writer;
    writer.copy("first");
    writer.copy("zweite Zeile ✓\nline two");
    EXPECT_EQ(clipboard->text(), QString::fromUtf8("zweite Zeile ✓\nline two"));
    EXPECT_FALSE(clipboard->mimeData()->hasHtml());
}

// Takes the URLs QDesktopServices would hand to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public slots:
    void take(const QUrl& url) { urls << url; }

public:
    QList<QUrl> urls;
};

TEST(FileOpener, OpensAddressesThatHaveASchemeAndLocalFiles) {
    UrlCatcher catcher;
    // "" catches what has no scheme, which would otherwise reach xdg-open.
    for (const char* scheme : {"https", "mailto", "file", ""}) QDesktopServices::setUrlHandler(scheme, &catcher, "take");
    LinuxFileOpener opener;
    opener.open("https://velto.example/support");
    opener.open("mailto:help@velto.example?subject=Velto%20Support");
    // A bare text would reach xdg-open as a path relative to the working folder.
    opener.open("support");
    opener.open("");
    opener.openFile("/home/ana/My Prompts/über.prompt.md");
    opener.openFile("");
    for (const char* scheme : {"https", "mailto", "file", ""}) QDesktopServices::unsetUrlHandler(scheme);

    ASSERT_EQ(catcher.urls.size(), 3);
    EXPECT_EQ(catcher.urls[0], QUrl("https://velto.example/support"));
    EXPECT_EQ(catcher.urls[1], QUrl("mailto:help@velto.example?subject=Velto%20Support"));
    EXPECT_EQ(catcher.urls[2].toLocalFile(), QString::fromUtf8("/home/ana/My Prompts/über.prompt.md"));
}

TEST(SettingsOpener, CallsWhatTheApplicationGave) {
    int opened = 0;
    const AppServices services = makeLinuxServices([&] { ++opened; });
    ASSERT_TRUE(services.workspaceSelector && services.clipboardWriter && services.fileOpener &&
                services.sharePresenter && services.settingsOpener);
    services.settingsOpener->openSettings();
    EXPECT_EQ(opened, 1);
    // Before the Settings window exists, nothing happens.
    LinuxSettingsOpener({}).openSettings();
}

}  // namespace
}  // namespace velto::app

#include "LinuxServicesTests.moc"
