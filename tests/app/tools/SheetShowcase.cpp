// Shows the run sheet or the new-prompt sheet in one state and captures the screen around
// it with ImageMagick's `import`, for looking at the sheet as a person sees it (run under
// xvfb-run):
//   app_sheet_showcase --sheet run|run-issues|run-output|run-long-output|run-error|new-prompt|new-prompt-empty|new-prompt-error
//                      [--dark] [--home DIR] --output FILE.png
// The run sheet shows the release-notes prompt that ships (in DIR/Documents/Velto with
// --home, see ShowcaseHome.hpp).
// Exit status 0 when the picture was written, 1 otherwise, 2 on a wrong command line.
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "app/model/SheetContexts.hpp"
#include "app/views/PlainTextField.hpp"
#include "app/views/newprompt/NewPromptSheet.hpp"
#include "app/views/run/RunSheet.hpp"
#include "support/SheetFixture.hpp"
#include "veltokit/providers/LLMProviderError.hpp"
#include "support/DarkPalette.hpp"
#include "veltokit/VeltoKit.hpp"
#include "ShowcaseHome.hpp"

using namespace velto;
using namespace velto::app;

namespace {

// The release-notes prompt that ships, as it sits in the workspace.
PromptDocument releaseNotes(const std::optional<std::filesystem::path>& home) {
    const std::string shipped = VELTO_SOURCE_PROMPTS "/release-notes.velto.md";
    PromptDocument prompt = VeltoKit::parse(shipped);
    if (home) prompt.filePath = (showcase::defaultWorkspace(*home) / "release-notes.velto.md").string();
    return prompt;
}

const char* const releaseChanges =
    "feat: search prompts by tag\n"
    "fix: crash when a Promptfile has an empty title\n"
    "perf: index rebuild 3x faster on large workspaces\n"
    "chore: bump libyaml";

const char* const releaseOutput =
    "# Velto 2.4.0\n\n"
    "14 March 2025\n\n"
    "Find the right prompt faster, on workspaces of any size.\n\n"
    "## New\n"
    "- Search your prompts by tag.\n\n"
    "## Improved\n"
    "- Large workspaces are indexed three times faster.\n\n"
    "## Fixed\n"
    "- A Promptfile with an empty title no longer crashes Velto.\n";

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    std::string sheet;
    std::string output;
    bool dark = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--sheet" && i + 1 < argc) {
            sheet = argv[++i];
        } else if (argument == "--output" && i + 1 < argc) {
            output = argv[++i];
        } else if (argument == "--dark") {
            dark = true;
        } else if (argument == "--home" && i + 1 < argc) {
            ++i;  // read by showcase::homeArgument
        } else {
            std::cerr << "unknown argument " << argument << "\n";
            return 2;
        }
    }
    // run-long-output: an answer with a direction control and a line of a megabyte.
    const bool longOutput = sheet == "run-long-output";
    if (longOutput) sheet = "run-output";
    const bool runSheet = sheet == "run" || sheet == "run-issues" || sheet == "run-output" || sheet == "run-error";
    const bool newPrompt = sheet == "new-prompt" || sheet == "new-prompt-empty" || sheet == "new-prompt-error";
    if (output.empty() || (!runSheet && !newPrompt)) return 2;

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (dark) QApplication::setPalette(velto::app::testing::darkPalette());

    app::testing::SheetFixture fixture;
    fixture.provider->setFallback([longOutput](const std::vector<LLMMessage>&, const LLMRequestOptions&) {
        if (longOutput) {
            return LLMResponse{"abc\u202Edcba, then a tab\tand ESC\x1B[2J\n" + std::string(1 << 20, 'q'), "fake-model",
                               std::nullopt};
        }
        return LLMResponse{releaseOutput, "fake-model", std::nullopt};
    });
    AppContext context = fixture.context();

    QDialog* dialog = nullptr;
    if (runSheet) {
        RunSheetContext modelContext = runSheetContext(context);
        modelContext.providerFactory = [&fixture](const ProviderSettings&) { return fixture.fakeModel(); };
        auto* run = new RunSheet(context, releaseNotes(showcase::homeArgument(argc, argv)), std::move(modelContext));
        dialog = run;
        run->move(40, 40);
        run->open();
        if (!QTest::qWaitForWindowExposed(run)) return 1;
        if (sheet == "run-issues") {
            run->model().setInput("product", "Velto");
            run->model().setInput("version", "2.4");
        } else {
            run->model().setInput("product", "Velto");
            run->model().setInput("version", "2.4.0");
            run->model().setInput("changes", releaseChanges);
        }
        if (sheet == "run-error") {
            fixture.provider->fail(LLMProviderError::transportError(
                "The request timed out. Check your connection and the provider's status page."));
        }
        if (sheet == "run-output" || sheet == "run-error") {
            run->model().setInput("release_date", "14 March 2025");
            run->model().runPrompt();
            if (!QTest::qWaitFor([&] { return !run->model().isRunning(); }, 10000)) return 1;
        }
    } else {
        auto* create = new NewPromptSheet(context);
        dialog = create;
        create->move(40, 40);
        create->open();
        if (!QTest::qWaitForWindowExposed(create)) return 1;
        if (sheet != "new-prompt-empty") {
            QTest::keyClicks(app::testing::sheetPart<app::PlainTextField>(create, "promptEditor"),
                             "You are a careful reviewer. Review the pull request below for correctness, "
                             "security and readability. Answer in English with at most 5 findings.");
            QTest::keyClicks(app::testing::sheetPart<QLineEdit>(create, "titleField"), "Code Review");
        }
        if (sheet == "new-prompt-error") {
            // No key is set: the provider cannot be built and the sheet says so.
            create->model().createPrompt();
            if (!QTest::qWaitFor([&] { return create->model().errorMessage().has_value(); }, 10000)) return 1;
        }
    }
    QTest::qWait(300);

    const bool written = showcase::captureFramed(*dialog, output);
    delete dialog;
    return written ? 0 : 1;
}
