/*
 * Builds the application that sheet tests run against. The constructor first writes a preferences
 * file that points at the temporary workspace, then creates the AppState over the fake services, a
 * fake keyring and the manual scheduler. answerThrough makes every call of the shared fake model
 * wait on a gate.
 */
#include "support/SheetFixture.hpp"

#include <QTest>

#include "support/FakeSecretStore.hpp"

namespace velto::app::testing {

bool inputsChecked(const RunSheetModel& model) {
    // qWaitFor keeps the event loop running, so the check's result can come back from the worker
    // to the model; false once waitMs passes and it is still checking.
    return QTest::qWaitFor([&model] { return !model.checking(); }, waitMs);
}

SheetFixture::SheetFixture() {
    // The file must exist before AppPreferences reads it in the next statement, or the state would
    // not load this workspace.
    config.write("com.velto.app.json", R"({"velto.workspacePath": ")" + workspace.path().string() + R"("})");
    state = std::make_unique<AppState>(AppStateDependencies{.services = services.services(),
                                                            .secrets = std::make_shared<FakeSecretStore>(),
                                                            .preferences = AppPreferences(config.path()),
                                                            .scheduler = scheduler,
                                                            .taskbar = nullptr,
                                                            .defaultPromptsFolders = {}});
}

SheetFixture::~SheetFixture() = default;

ConfiguredProvider SheetFixture::fakeModel() const {
    ConfiguredProvider configured{provider, {}};
    configured.options.model = "fake-model";
    return configured;
}

void SheetFixture::answerThrough(const Gate& gate, std::string answer) {
    // The lambda keeps its own copies of what gate.opened() returns and of the answer, so it stays
    // usable on a worker long after this call returns.
    provider->setFallback([opened = gate.opened(), answer = std::move(answer)](const std::vector<LLMMessage>& messages,
                                                                               const LLMRequestOptions&) {
        opened.wait();
        // With the default answer and a last message "hi", the reply is "Answer to: hi"; back()
        // assumes at least one message was sent.
        return LLMResponse{answer + messages.back().content, "fake-model", std::nullopt};
    });
}

}  // namespace velto::app::testing
