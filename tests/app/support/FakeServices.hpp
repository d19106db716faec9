#pragma once

#include <QCoreApplication>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/AppServices.hpp"
#include "app/model/state/TaskbarVisibility.hpp"

namespace velto::app::testing {

// Services that record what they were asked and answer what the test set.
struct FakeWorkspaceSelector final : WorkspaceSelecting {
    // Answers `answer` from the event loop, as the folder dialog does.
    void selectDirectory(const std::optional<std::string>& startFolder, Chosen chosen) override {
        ++asked;
        startedAt = startFolder;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [chosen = std::move(chosen), answer = answer] { chosen(answer); },
            Qt::QueuedConnection);
    }
    std::optional<std::string> answer;
    int asked = 0;
    std::optional<std::string> startedAt;  // the start folder of the last question
};

struct FakeClipboard final : ClipboardWriting {
    void copy(const std::string& text) override { copies.push_back(text); }
    std::vector<std::string> copies;
};

// Answers `opened` from the event loop as the desktop's opener does: once when it has ended
// (opened, or failed before the grace), or "opened" at the grace and then, on a later turn,
// "not opened" should it fail after all.
struct FakeFileOpener final : FileOpening {
    bool open(const std::string& url, Opened opened = {}) override {
        urls.push_back(url);
        if (!opens) return false;
        answer(std::move(opened));
        return true;
    }
    void openFile(const std::string& path, Opened opened = {}) override {
        files.push_back(path);
        answer(std::move(opened));
    }
    std::vector<std::string> urls;
    std::vector<std::string> files;
    bool opens = true;      // false: as if the address could not be handed over at all
    bool succeeds = true;   // false: the opener ran and failed (xdg-open's exit status 4)
    // With `succeeds` false: the failure comes after the grace, heard after "opened" (the
    // shape every caller must cope with); false: before it, heard alone.
    bool failsLate = true;
    bool holds = false;     // true: the answers are kept in `held` for the test to give
    std::vector<Opened> held;

private:
    static void later(std::function<void()> call) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
    }

    void answer(Opened opened) {
        if (!opened) return;
        if (holds) {
            held.push_back(std::move(opened));
            return;
        }
        if (succeeds || !failsLate) {
            later([opened = std::move(opened), ok = succeeds] { opened(ok); });
            return;
        }
        later([opened = std::move(opened)] {
            opened(true);
            later([opened] { opened(false); });
        });
    }
};

// Records each share. With `failure` set, the way chosen fails: `failed` hears it from the
// event loop once share() has returned, as from an opener that fails late. Every `failed`
// is kept, for a test to make it fail later still (after the surface that asked has gone).
struct FakeSharePresenter final : SharePresenting {
    void share(const std::vector<std::string>& paths, Failed failed) override {
        shared.push_back(paths);
        if (failure && failed) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [failed, text = *failure] { failed(text); }, Qt::QueuedConnection);
        }
        failedCalls.push_back(std::move(failed));
    }
    std::vector<std::vector<std::string>> shared;
    std::optional<std::string> failure;
    std::vector<Failed> failedCalls;
};

struct FakeSettingsOpener final : SettingsOpening {
    void openSettings() override { ++opened; }
    int opened = 0;
};

// One of each, kept by the test so it can look at them, and the record handed to AppState.
struct FakeServices {
    std::shared_ptr<FakeWorkspaceSelector> workspaceSelector = std::make_shared<FakeWorkspaceSelector>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeFileOpener> fileOpener = std::make_shared<FakeFileOpener>();
    std::shared_ptr<FakeSharePresenter> sharePresenter = std::make_shared<FakeSharePresenter>();
    std::shared_ptr<FakeSettingsOpener> settingsOpener = std::make_shared<FakeSettingsOpener>();

    AppServices services() const {
        return AppServices{workspaceSelector, clipboard, fileOpener, sharePresenter, settingsOpener};
    }
};

// Records each request to show or hide the taskbar entry; `accept` is what the desktop answers.
struct FakeTaskbar final : TaskbarVisibility {
    bool apply(bool visible) override {
        requests.push_back(visible);
        return accept;
    }
    bool accept = true;
    std::vector<bool> requests;
};

}  // namespace velto::app::testing
