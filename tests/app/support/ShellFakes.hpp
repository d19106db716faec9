#pragma once

// Fakes and a ready-made state for tests of the application shell: a window host that
// records what it was asked (and can build real, empty windows), a hot key that records
// its registrations, a taskbar that records what it was told, a log of notifications, and
// an AppState over a temporary preferences folder and workspace. Header only: the view and
// session tests that include it link the views.

#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/AppContext.hpp"
#include "app/model/Notifications.hpp"
#include "app/model/integration/GlobalHotKey.hpp"
#include "app/model/state/AppState.hpp"
#include "app/model/state/TaskbarVisibility.hpp"
#include "app/views/shell/WindowHost.hpp"
#include "support/FakeSecretStore.hpp"
#include "support/FakeServices.hpp"
#include "support/ManualScheduler.hpp"
#include "support/TempDir.hpp"

namespace velto::app::testing {

class FakeWindowHost final : public WindowHosting {
public:
    struct Posted {
        std::string window;
        std::string name;
        UserInfo info;
    };

    // Each open also builds (once) and shows a plain window named after the id, this size.
    void buildWindows(QSize size) { windowSize_ = size; }

    void openWindow(std::string_view id) override {
        opened.emplace_back(id);
        if (!windowSize_) return;
        auto& window = windows_[std::string(id)];
        if (!window) {
            window = new QWidget();
            window->setObjectName(QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())));
            window->setAttribute(Qt::WA_DeleteOnClose);
            window->resize(*windowSize_);
        }
        window->show();
    }
    QWidget* window(std::string_view id) const override {
        const auto found = windows_.find(std::string(id));
        return found == windows_.end() ? nullptr : found->second.data();
    }
    void postToWindow(std::string_view id, std::string_view name, UserInfo info) override {
        posted.push_back({std::string(id), std::string(name), std::move(info)});
        if (onPost) onPost();
    }

    ~FakeWindowHost() override {
        for (auto& [id, window] : windows_) delete window.data();
    }

    std::vector<std::string> opened;
    std::vector<Posted> posted;
    // Runs after each post is recorded.
    std::function<void()> onPost;

private:
    std::optional<QSize> windowSize_;
    std::map<std::string, QPointer<QWidget>> windows_;
};

class FakeGlobalHotKey final : public GlobalHotKey {
public:
    HotKeyStatus registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, std::function<void()> pressed) override {
        calls.push_back("register " + std::to_string(keyCode) + " " + std::to_string(modifiers));
        if (answer != HotKeyStatus::held) return answer;
        pressed_ = std::move(pressed);
        return answer;
    }
    void unregisterHotKey() override {
        calls.push_back("unregister");
        pressed_ = nullptr;
    }
    // What a press of the registered combination does.
    void press() {
        if (pressed_) pressed_();
    }
    bool held() const { return static_cast<bool>(pressed_); }

    std::vector<std::string> calls;
    // What every registration answers.
    HotKeyStatus answer = HotKeyStatus::held;

private:
    std::function<void()> pressed_;
};

// Every post of the given names, in order.
struct NotificationLog {
    NotificationLog(NotificationCenter& center, std::vector<std::string_view> names) {
        for (std::string_view name : names) {
            center.observe(name, &owner, [this, name = std::string(name)](const UserInfo& info) {
                seen.push_back(name);
                infos.push_back(info);
            });
        }
    }
    std::size_t count(std::string_view name) const {
        return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), name));
    }
    QObject owner;
    std::vector<std::string> seen;
    std::vector<UserInfo> infos;
};

// An AppState over temporary preferences (`preferences` is written before the state reads
// it; the workspace is a temporary folder unless the text sets another) whose loads find
// nothing and count themselves. The first load waits on the manual clock.
struct ShellState {
    explicit ShellState(std::string preferencesJson = {}) {
        if (preferencesJson.empty()) {
            preferencesJson = R"({"velto.workspacePath": ")" + workspace.path().string() + R"("})";
        }
        config.write("com.velto.app.json", preferencesJson);
        state = std::make_unique<AppState>(AppStateDependencies{
            .services = services.services(),
            .secrets = std::make_shared<FakeSecretStore>(),
            .preferences = AppPreferences(config.path()),
            .scheduler = scheduler,
            .taskbar = taskbar,
            .loadWorkspace = [loads = loads](const std::string&) {
                ++*loads;
                return PromptLoad{};
            }});
    }

    // A load still running hands its result to the state later: the state waits for it.
    ~ShellState() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !state->isLoading(); }));
    }
    ShellState(const ShellState&) = delete;
    ShellState& operator=(const ShellState&) = delete;

    AppContext context() { return AppContext{*state, notifications, scheduler}; }
    // Rewrites the preferences file (a Settings change, an edit by hand).
    void writePreferences(std::string_view json) { config.write("com.velto.app.json", json); }

    velto::testing::TempDir config;
    velto::testing::TempDir workspace;
    ManualScheduler scheduler;
    NotificationCenter notifications{scheduler};
    FakeServices services;
    std::shared_ptr<FakeTaskbar> taskbar = std::make_shared<FakeTaskbar>();
    std::shared_ptr<std::atomic<int>> loads = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<AppState> state;
};

}  // namespace velto::app::testing
