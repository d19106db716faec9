// Shows the run sheet or the new-prompt sheet in one state and captures the screen around
// it with ImageMagick's `import`, for looking at the sheet as a person sees it (run under
// xvfb-run):
//   app_sheet_showcase --sheet run|run-issues|run-output|run-long-output|run-cut-output|run-error|run-long-choice|
//                              new-prompt|new-prompt-empty|new-prompt-error
//                      [--dark] [--open-choice | --hover-choice] [--home DIR] --output FILE.png
// The run sheet shows the release-notes prompt that ships (in DIR/Documents/Velto with
// --home, see ShowcaseHome.hpp); run-long-choice, at the sheet's smallest size, a prompt whose
// title and goal hold direction marks, whose choices are a few hundred characters long and two
// of whose defaults render refuses.
// --open-choice drops down the first list of choices, --hover-choice rests the pointer on it
// until its tool tip shows; either captures the whole screen.
// Exit status 0 when the picture was written, 1 otherwise, 2 on a wrong command line.
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/SheetContexts.hpp"
#include "app/views/PlainTextField.hpp"
#include "app/views/newprompt/NewPromptSheet.hpp"
#include "app/views/run/RunSheet.hpp"
#include "support/PaletteFixture.hpp"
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

// A title and a goal whose marks would show their numbers last first, choices long enough to
// widen the column they are in, and two defaults render refuses.
PromptDocument longChoices() {
    PromptDocument prompt = velto::app::testing::makePrompt(
        {.id = "5", .title = "Wire to IBAN \u200F1111 2222 3333", .goal = "Amount \u061C100 200 300",
         .body = "Pay {{payee}} by {{route}} ({{reference}}, confirmed: {{confirm}})."});
    InputDefinition payee;
    payee.type = InputType::enum_;
    std::string account = "Wire to IBAN \u200FDE89 3704 0044 0532 0130 00";
    while (account.size() < 232) account += ", then to the reserve account DE02 1203 0000 0000 2020 51";
    payee.enumValues = std::vector<std::string>{account, "Cash"};
    payee.description = "The account the payment goes to";
    InputDefinition route;
    route.type = InputType::enum_;
    route.enumValues = std::vector<std::string>{"SEPA instant", "SEPA", "SWIFT"};
    // Values render would refuse: a boolean it cannot read, spaces its pattern does not allow.
    InputDefinition confirm;
    confirm.type = InputType::boolean;
    confirm.defaultValue = AnyCodableValue::string("maybe");
    InputDefinition reference;
    reference.pattern = "^[A-Z0-9]+$";
    reference.defaultValue = AnyCodableValue::string(" RF18 ");
    prompt.inputs = {{"payee", payee}, {"route", route}, {"confirm", confirm}, {"reference", reference}};
    prompt.filePath.clear();  // no file to read again: the sheet keeps this copy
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
    bool openChoice = false;
    bool hoverChoice = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--sheet" && i + 1 < argc) {
            sheet = argv[++i];
        } else if (argument == "--output" && i + 1 < argc) {
            output = argv[++i];
        } else if (argument == "--dark") {
            dark = true;
        } else if (argument == "--open-choice") {
            openChoice = true;
        } else if (argument == "--hover-choice") {
            hoverChoice = true;
        } else if (argument == "--home" && i + 1 < argc) {
            ++i;  // read by showcase::homeArgument
        } else {
            std::cerr << "unknown argument " << argument << "\n";
            return 2;
        }
    }
    // run-long-output: an answer with a direction control and a line of a megabyte.
    const bool longOutput = sheet == "run-long-output";
    // run-cut-output: an answer the provider cut short at its token limit.
    const bool cutOutput = sheet == "run-cut-output";
    if (longOutput || cutOutput) sheet = "run-output";
    const bool runSheet = sheet == "run" || sheet == "run-issues" || sheet == "run-output" || sheet == "run-error" ||
                          sheet == "run-long-choice";
    const bool newPrompt = sheet == "new-prompt" || sheet == "new-prompt-empty" || sheet == "new-prompt-error";
    if (output.empty() || (!runSheet && !newPrompt)) return 2;

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (dark) QApplication::setPalette(velto::app::testing::darkPalette());

    app::testing::SheetFixture fixture;
    fixture.provider->setFallback([longOutput, cutOutput](const std::vector<LLMMessage>&, const LLMRequestOptions&) {
        if (longOutput) {
            return LLMResponse{"abc\u202Edcba, then a tab\tand ESC\x1B[2J\n" + std::string(1 << 20, 'q'), "fake-model",
                               std::nullopt};
        }
        if (cutOutput) {
            const std::string_view whole = releaseOutput;
            return LLMResponse{std::string(whole.substr(0, whole.find("## Improved"))), "fake-model", std::nullopt,
                               LLMCutReason{LLMCutReason::Kind::tokenLimit, R"(finish_reason "length")"}};
        }
        return LLMResponse{releaseOutput, "fake-model", std::nullopt};
    });
    AppContext context = fixture.context();

    QDialog* dialog = nullptr;
    if (runSheet) {
        RunSheetContext modelContext = runSheetContext(context);
        modelContext.providerFactory = [&fixture](const ProviderSettings&) { return fixture.fakeModel(); };
        const bool choices = sheet == "run-long-choice";
        auto* run = new RunSheet(context, choices ? longChoices() : releaseNotes(showcase::homeArgument(argc, argv)),
                                 std::move(modelContext));
        dialog = run;
        run->move(40, 40);
        if (choices) run->resize(run->minimumSize());
        run->open();
        if (!QTest::qWaitForWindowExposed(run)) return 1;
        if (choices) {
            QComboBox* choice = run->findChild<QComboBox*>();
            QTest::qWait(300);
            if (openChoice) choice->showPopup();
            if (hoverChoice) {
                // The pointer rests on the list until its tool tip shows.
                QCursor::setPos(choice->mapToGlobal(choice->rect().center()));
                QTest::qWait(2000);
            }
        } else if (sheet == "run-issues") {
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

    const bool written = openChoice || hoverChoice ? QProcess::execute(QStringLiteral("import"),
                                                        {QStringLiteral("-window"), QStringLiteral("root"),
                                                         QString::fromStdString(output)}) == 0
                                    : showcase::captureFramed(*dialog, output);
    delete dialog;
    return written ? 0 : 1;
}
