#pragma once

// The four pages of the Settings window (SettingsWindow.hpp), and the bindings they share.
// Each page is built over the application's state objects and keeps no state of its own
// beyond its widgets.

#include <QCheckBox>
#include <QLineEdit>
#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <string_view>

#include "app/model/SupportRoute.hpp"
#include "app/views/sharing/SharingSheets.hpp"

class QGroupBox;
class QLabel;
class QWidget;

namespace velto::app {

class AppState;
struct AppContext;

QWidget* makeAISettingsTab(AppContext& context, QWidget* parent);
QWidget* makeWorkspaceSettingsTab(AppContext& context, QWidget* parent);
QWidget* makeSharingSettingsTab(AppContext& context, std::function<void(SharingSheetRoute)> present,
                                QWidget* parent);
QWidget* makeAboutSettingsTab(AppContext& context, QWidget* parent);

// "Need Help?": the explanation, then two buttons that open the support window at the quick
// fix and at the diagnostics of `category`, for the application.
QGroupBox* needHelpSection(AppContext& context, const QString& explanation, const QString& quickFixTitle,
                           const QString& diagnosticsTitle, SupportCategory category, QWidget* parent);

// A link that opens `address` through the state's file opener, over the red line that says
// when the opener could not open it (also seconds later), until the link is pressed again.
// The line is named "openFailure:<address>".
QWidget* pageLink(AppState& state, const QString& title, std::string_view address, QWidget* parent);

// The red line under a setting's control that says why its last save failed, until a later
// save of it succeeds; hidden otherwise. Named "saveFailure:<preference key>".
QWidget* saveFailureLine(AppState& state, std::string_view preferenceKey, QWidget* parent);

// A text field of a state object (AppState, ProviderSettingsState, GitHubSharingState).
template <class State>
struct StateText {
    const std::string& (State::*get)() const;
    void (State::*set)(std::string);
    void (State::*changed)();
};

// Shows the state's text now and after every change of it; a field that already shows the
// value is left alone, so typing keeps its cursor.
template <class State>
void followText(QLineEdit* field, State& state, StateText<State> text) {
    const auto show = [field, &state, get = text.get] {
        const QString value = QString::fromStdString((state.*get)());
        if (field->text() != value) field->setText(value);
    };
    show();
    QObject::connect(&state, text.changed, field, show);
}

// A Boolean of a state object.
template <class State>
struct StateFlag {
    bool (State::*get)() const;
    void (State::*set)(bool);
    void (State::*changed)();
};

// A switch that shows the state's flag; only a person's flip assigns it and calls `save`.
template <class State>
QCheckBox* boundToggle(const QString& label, State& state, StateFlag<State> flag, void (State::*save)(),
                       QWidget* parent) {
    auto* toggle = new QCheckBox(label, parent);
    const auto follow = [toggle, &state, get = flag.get] { toggle->setChecked((state.*get)()); };
    follow();
    QObject::connect(&state, flag.changed, toggle, follow);
    QObject::connect(toggle, &QCheckBox::clicked, &state, [&state, set = flag.set, save](bool on) {
        (state.*set)(on);
        (state.*save)();
    });
    return toggle;
}

}  // namespace velto::app
