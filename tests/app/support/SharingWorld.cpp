/*
 * Builds a sharing test world: an AppState whose GitHub client talks through curl to a loopback
 * server, with a stored token marked connected. It also formats Promptfile and gist JSON text for
 * tests. writePrompt writes a Promptfile into the workspace and parses it back. loadPrompts hands
 * the parsed documents to the state. The destructor drains the background pools before the server
 * goes away.
 */
#include "support/SharingWorld.hpp"

#include <QCoreApplication>
#include <QThreadPool>

#include <cctype>
#include <memory>

#include "app/model/Background.hpp"
#include "app/model/sharing/GitHubService.hpp"
#include "support/FakeSecretStore.hpp"
#include "veltokit/foundation/CurlHttpClient.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto::app::testing {

namespace {

AppStateDependencies dependencies(const velto::testing::TempDir& dir, const std::filesystem::path& workspace,
                                  const FakeServices& fakes, Scheduler& scheduler,
                                  const velto::testing::LoopbackServer& server) {
    const std::filesystem::path preferences = dir / "preferences";
    // The workspace path is stored in the preferences file before the state is constructed from
    // it.
    AppPreferences(preferences).store().set(prefkey::workspacePath, workspace.string());
    // One keyring is shared by the state and the GitHub service, so the token the constructor sets
    // is the one requests use.
    auto keyring = std::make_shared<FakeSecretStore>();
    return AppStateDependencies{
        .services = fakes.services(),
        .secrets = keyring,
        .preferences = AppPreferences(preferences),
        .scheduler = scheduler,
        .taskbar = nullptr,
        .defaultPromptsFolders = {},
        .loadWorkspace = [](const std::string&) { return PromptLoad{}; },
        .gitHub = std::make_shared<GitHubService>(keyring, server.baseUrl(), std::make_shared<CurlHttpClient>())};
}

std::string jsonText(const std::string& value) {
    std::string quoted = "\"";
    for (const char c : value) {
        if (static_cast<unsigned char>(c) < 0x20) {
            static constexpr char hex[] = "0123456789abcdef";
            quoted += std::string("\\u00") + hex[c >> 4] + hex[c & 0xF];
            continue;
        }
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string promptfileText(const PromptFields& fields) {
    // Title, goal and tribe are written as JSON-quoted strings. The id and confidentiality are
    // written unquoted, and an empty id falls back to the fixed one.
    std::string text = "---\n"
                       "id: " + (fields.id.empty() ? std::string("7C9E6679-7425-40DE-944B-E07FC1F90AE7") : fields.id) + "\n"
                       "title: " + jsonText(fields.title) + "\n"
                       "pulse_mode: shipping\n"
                       "pulse_vibe: calm\n"
                       "confidentiality: " + fields.confidentiality + "\n";
    if (fields.goal) text += "goal: " + jsonText(*fields.goal) + "\n";
    if (fields.tribe) text += "tribe_id: " + jsonText(*fields.tribe) + "\n";
    return text + "---\n" + fields.body + "\n";
}

std::string gistJson(const std::string& id, const std::string& file, bool isPublic,
                     const std::optional<std::string>& description, const std::optional<std::string>& createdAt) {
    std::string json = R"({"id":")" + id + R"(","html_url":"https://gist.github.com/octo/)" + id + R"(","public":)" +
                       (isPublic ? "true" : "false");
    if (description) json += R"(,"description":)" + jsonText(*description);
    if (createdAt) json += R"(,"created_at":")" + *createdAt + "\"";
    // The files object is keyed by the file name and repeats it as "filename". Description and
    // created_at are added only when given.
    return json + R"(,"files":{)" + jsonText(file) + R"(:{"filename":)" + jsonText(file) + "}}}";
}

velto::testing::ScriptedReply slowJson(int status, std::string body, std::chrono::milliseconds delay) {
    velto::testing::ScriptedReply reply = velto::testing::ScriptedReply::json(status, std::move(body));
    // Only the delay differs from a plain scripted JSON reply.
    reply.delay = delay;
    return reply;
}

std::string createdGistJson(const std::string& htmlUrl) {
    return R"({"id":"c0ffee","html_url":)" + jsonText(htmlUrl) +
           R"(,"public":false,"created_at":"2024-03-05T10:20:30Z"})";
}

// The member initializers use dir, fakes, server and scheduler, which are declared, and so
// constructed, before workspace, notifications and state.
SharingWorld::SharingWorld()
    : workspace(dir / "workspace"),
      notifications(scheduler),
      state(dependencies(dir, workspace, fakes, scheduler, server)),
      context{state, notifications, scheduler} {
    std::filesystem::create_directories(workspace);
    state.sharing().setGithubToken("ghp_sharing");
    state.sharing().setIsGitHubConnected(true);
}

SharingWorld::~SharingWorld() {
    // Work still running holds copies only; let it end before the server goes.
    // In the order work passes through the pools: a file read readies a request.
    velto::app::backgroundPool()->waitForDone();
    velto::app::preparationPool()->waitForDone();
    velto::app::networkPool()->waitForDone();
    // Delivers results the finished work posted back to this thread while the state still exists.
    QCoreApplication::processEvents();
}

PromptDocument SharingWorld::writePrompt(const PromptFields& fields) {
    std::string file = fields.file;
    if (file.empty()) {
        // The slug keeps letters and digits in lower case and turns every other byte into '-',
        // e.g. "Daily Standup" becomes "daily-standup.velto.md".
        for (const char c : fields.title)
            file += std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : '-';
        file += ".velto.md";
    }
    PromptFields numbered = fields;
    if (numbered.id.empty()) {
        // Each written file gets its own id: the fixed prefix followed by 1001 for the first file,
        // 1002 for the next.
        const std::string number = std::to_string(1000 + ++written_);
        numbered.id = "7C9E6679-7425-40DE-944B-E07FC1F9" + number;
    }
    const std::filesystem::path path = dir.write("workspace/" + file, promptfileText(numbered));
    // Parsing the written file returns the document exactly as the application would load it from
    // disk.
    return PromptfileParser().parseAt(path);
}

std::vector<PromptDocument> SharingWorld::loadPrompts(const std::vector<PromptFields>& files) {
    std::vector<PromptDocument> prompts;
    for (const PromptFields& fields : files) prompts.push_back(writePrompt(fields));
    // The state gets the prompts in the order given, replacing any earlier list.
    state.setPrompts(prompts);
    return prompts;
}

}  // namespace velto::app::testing
