#pragma once

// An application around a run or new-prompt sheet: the state on a workspace in a temporary
// folder, loaded the real way, recording desktop services, a clock advanced by hand, the
// current-activity holder, and a fake model that answers through a gate.

#include <QObject>
#include <QString>

#include <memory>
#include <string>

#include "app/model/AppContext.hpp"
#include "app/model/Notifications.hpp"
#include "app/model/ProviderSettings.hpp"
#include "app/model/run/RunSheetModel.hpp"
#include "app/model/run/UserActivity.hpp"
#include "app/model/state/AppState.hpp"
#include "support/FakeProvider.hpp"
#include "support/FakeServices.hpp"
#include "support/ManualScheduler.hpp"
#include "support/ProviderGate.hpp"
#include "support/TempDir.hpp"

class QWidget;

namespace velto::app::testing {

// How long a sheet test waits for work done on a worker or by the fake model.
inline constexpr int waitMs = 10000;

// The widget of a sheet named `name`; nullptr when there is none.
template <typename T = QWidget>
T* sheetPart(const QObject* sheet, const char* name) {
    return sheet->findChild<T*>(QString::fromLatin1(name));
}

// Runs the event loop until `model` has checked its inputs as they are now, which it does on a
// worker: the sheet then shows their issues and enables Render by them. False after waitMs.
bool inputsChecked(const RunSheetModel& model);

class SheetFixture {
public:
    SheetFixture();
    ~SheetFixture();

    AppContext context() { return AppContext{*state, notifications, scheduler, &activities}; }

    // The fake model as the provider factory would give it, with the model name "fake-model".
    ConfiguredProvider fakeModel() const;

    // Every call of the fake model waits for `gate`, then answers with `answer` followed by
    // the last message it was sent.
    void answerThrough(const Gate& gate, std::string answer = "Answer to: ");

    velto::testing::TempDir config;
    velto::testing::TempDir workspace;
    ManualScheduler scheduler;
    NotificationCenter notifications{scheduler};
    FakeServices services;
    UserActivityCenter activities;
    std::shared_ptr<velto::testing::FakeProvider> provider = std::make_shared<velto::testing::FakeProvider>("fake");
    std::unique_ptr<AppState> state;
};

}  // namespace velto::app::testing
