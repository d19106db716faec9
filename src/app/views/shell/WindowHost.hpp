#pragma once

// The application's single-instance windows: the palette ("palette"), the support window
// ("support") and the Settings window ("settings"). Each is made by a factory the application
// registers (the palette, support and settings developers supply theirs), exists at most
// once, and is destroyed when it is closed: opening it again builds a fresh one, so its view
// state starts over and it observes notifications only while it exists. A window should
// observe its requests from its constructor or show event and stop in its hide event.

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/AppContext.hpp"
#include "app/model/Notifications.hpp"

class QWidget;

namespace velto::app {

namespace windowid {
inline constexpr std::string_view palette = "palette";
inline constexpr std::string_view support = "support";
inline constexpr std::string_view settings = "settings";
}  // namespace windowid

// Makes the top-level window of one id; the host owns it from then on.
using WindowFactory = std::function<QWidget*(AppContext&)>;

class WindowHosting {
public:
    virtual ~WindowHosting() = default;
    // Shows the window `id`, building it first when it does not exist, then raises and
    // activates it. An id with no factory opens nothing.
    virtual void openWindow(std::string_view id) = 0;
    // The window `id` while it exists, else nullptr.
    virtual QWidget* window(std::string_view id) const = 0;
    // Posts `name` with `info` now when the window `id` is shown; otherwise keeps it and
    // posts it right after that window is next shown, so a request sent while the window
    // is still being opened is never lost. Kept requests go out in the order they came.
    virtual void postToWindow(std::string_view id, std::string_view name, UserInfo info) = 0;
};

class WindowHost final : public QObject, public WindowHosting {
    Q_OBJECT

public:
    explicit WindowHost(AppContext& context, QObject* parent = nullptr);
    ~WindowHost() override;

    void setFactory(std::string_view id, WindowFactory factory);
    // Runs on every window the host builds, before it is first shown (the taskbar setting).
    void setWindowPreparer(std::function<void(QWidget*)> prepare);

    void openWindow(std::string_view id) override;
    // Builds the window `id` when it does not exist, without showing it; openWindow() shows it.
    void prepareWindow(std::string_view id);
    QWidget* window(std::string_view id) const override;
    void postToWindow(std::string_view id, std::string_view name, UserInfo info) override;

private:
    struct Pending {
        std::string name;
        UserInfo info;
    };
    void deliverPending(const std::string& id);

    AppContext& context_;
    std::function<void(QWidget*)> prepare_;
    std::map<std::string, WindowFactory, std::less<>> factories_;
    std::map<std::string, QPointer<QWidget>, std::less<>> windows_;
    std::map<std::string, std::vector<Pending>, std::less<>> pending_;
};

// The sheet (a modal window) open over `window`, the innermost when sheets stack; else
// `window` itself.
QWidget* frontSheet(QWidget* window);

// Brings `window` to the front and gives the keyboard to it, or to the sheet open over it, as
// the person asked: on the desktop they are on, where the window and its sheets come from
// another desktop (windowActivation()).
void raiseAndActivate(QWidget* window);

}  // namespace velto::app
