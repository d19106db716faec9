#pragma once

// The four pages of the Settings window (SettingsWindow.hpp), and the bindings they share.
// Each page is built over the one AppState and keeps no state of its own beyond its widgets.

#include <functional>
#include <string>
#include <string_view>

#include "app/model/SupportRoute.hpp"
#include "app/views/sharing/SharingSheets.hpp"

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QString;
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

// A link that opens `address` through the state's file opener.
QAbstractButton* pageLink(AppState& state, const QString& title, std::string_view address, QWidget* parent);

// A text field of the state.
struct StateText {
    const std::string& (AppState::*get)() const;
    void (AppState::*set)(std::string);
    void (AppState::*changed)();
};

// Shows the state's text now and after every change of it; a field that already shows the
// value is left alone, so typing keeps its cursor.
void followText(QLineEdit* field, AppState& state, StateText text);

// A Boolean of the state.
struct StateFlag {
    bool (AppState::*get)() const;
    void (AppState::*set)(bool);
    void (AppState::*changed)();
};

// A switch that shows the state's flag; only a person's flip assigns it and calls `save`.
QCheckBox* boundToggle(const QString& label, AppState& state, StateFlag flag, void (AppState::*save)(),
                       QWidget* parent);

}  // namespace velto::app
