// Shows the run sheet or the new-prompt sheet in one state and captures the screen around
// it with ImageMagick's `import`, for looking at the sheet as a person sees it (run under
// xvfb-run):
//   app_sheet_showcase --sheet run|run-issues|run-output|run-error|new-prompt|new-prompt-empty|new-prompt-error
//                      [--dark] --output FILE.png
// Exit status 0 when the picture was written, 1 otherwise, 2 on a wrong command line.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>

#include <iostream>
#include <string>

#include "app/model/AppStateSettings.hpp"
#include "app/views/NewPromptSheet.hpp"
#include "app/views/RunSheet.hpp"
#include "support/SheetFixture.hpp"
#include "veltokit/providers/LLMProviderError.hpp"
#include "support/DarkPalette.hpp"

using namespace velto;
using namespace velto::app;

namespace {

PromptDocument releaseNotes() {
    PromptDocument prompt;
    prompt.id = "5B1D3A52-7C49-4E1B-9B0F-2D9C7E3A6F10";
    prompt.title = "Release Notes";
    prompt.goal = "Turn a list of merged changes into release notes for one audience.";
    prompt.pulseMode = "Shipping";
    prompt.body =
        "Write release notes for {{product_name}} aimed at {{audience}}, at most {{max_words}} words.\n\n"
        "Changes:\n{{changes}}";
    InputDefinition product;
    product.type = InputType::string;
    InputDefinition audience;
    audience.type = InputType::enum_;
    audience.enumValues = std::vector<std::string>{"developers", "customers", "executives"};
    audience.description = "Who reads the notes.";
    InputDefinition changes;
    changes.type = InputType::text;
    changes.description = "One change per line.";
    InputDefinition words;
    words.type = InputType::number;
    words.defaultValue = AnyCodableValue::integer(200);
    InputDefinition links;
    links.type = InputType::boolean;
    links.required = false;
    links.defaultValue = AnyCodableValue::boolean(true);
    prompt.inputs = {{"product_name", product},
                     {"audience", audience},
                     {"changes", changes},
                     {"max_words", words},
                     {"include_links", links}};
    prompt.filePath = "/tmp/release-notes.velto.md";
    return prompt;
}

const char* const releaseOutput =
    "# Velto 0.5\n\n"
    "## What's new\n"
    "- Run sheet: fill the inputs, press Ctrl+Enter and read the answer beside them.\n"
    "- New Prompt: paste any prompt and Velto finds its variables for you.\n\n"
    "## Fixes\n"
    "- Runs finishing after their sheet closed are still recorded.\n"
    "- Prompt names can no longer leave the workspace folder.\n";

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
        } else {
            std::cerr << "unknown argument " << argument << "\n";
            return 2;
        }
    }
    const bool runSheet = sheet == "run" || sheet == "run-issues" || sheet == "run-output" || sheet == "run-error";
    const bool newPrompt = sheet == "new-prompt" || sheet == "new-prompt-empty" || sheet == "new-prompt-error";
    if (output.empty() || (!runSheet && !newPrompt)) return 2;

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (dark) QApplication::setPalette(velto::app::testing::darkPalette());

    app::testing::SheetFixture fixture;
    fixture.provider->setFallback([](const std::vector<LLMMessage>&, const LLMRequestOptions&) {
        return LLMResponse{releaseOutput, "fake-model", std::nullopt};
    });
    AppContext context = fixture.context();

    QDialog* dialog = nullptr;
    if (runSheet) {
        RunSheetContext modelContext = runSheetContext(context);
        modelContext.providerFactory = [&fixture](const ProviderSettings&) { return fixture.fakeModel(); };
        auto* run = new RunSheet(context, releaseNotes(), std::move(modelContext));
        dialog = run;
        run->move(40, 40);
        run->open();
        if (!QTest::qWaitForWindowExposed(run)) return 1;
        if (sheet == "run-issues") {
            run->model().setInput("max_words", "two hundred");
        } else {
            run->model().setInput("product_name", "Velto 0.5");
            run->model().setInput("changes",
                                  "Run sheet with live input checks\nNew Prompt from a pasted prompt\n"
                                  "Runs recorded after their sheet closed");
        }
        if (sheet == "run-error") {
            fixture.provider->fail(LLMProviderError::transportError(
                "The request timed out. Check your connection and the provider's status page."));
        }
        if (sheet == "run-output" || sheet == "run-error") {
            run->model().setInput("audience", "customers");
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
            QTest::keyClicks(app::testing::sheetPart<QPlainTextEdit>(create, "promptEditor"),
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

    const QRect frame = dialog->frameGeometry();
    const QString crop =
        QStringLiteral("%1x%2+%3+%4").arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y());
    const int status =
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                     QStringLiteral("-crop"), crop, QStringLiteral("+repage"),
                                                     QString::fromStdString(output)});
    delete dialog;
    return status == 0 ? 0 : 1;
}
