#pragma once

// The in-process notifications that carry requests between the tray menu, the hot key, the
// D-Bus entry points, the palette and the support window. Every notification is posted on
// the UI thread with no sender object; nothing is queued for observers that do not exist
// yet, nothing is coalesced and nothing is cancelled. The requests that ask the palette to
// carry out one of its commands are named in the palette's command table, each in its row.

#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/model/Scheduler.hpp"

class QObject;

namespace velto::app {

namespace notification {
inline constexpr std::string_view openPaletteWindow = "velto.openPaletteWindow";
inline constexpr std::string_view requestOpenPaletteWindow = "velto.requestOpenPaletteWindow";
inline constexpr std::string_view requestSupportContext = "velto.requestSupportContext";
inline constexpr std::string_view requestRunPrompt = "velto.requestRunPrompt";
inline constexpr std::string_view requestOpenSupportWindow = "velto.requestOpenSupportWindow";
inline constexpr std::string_view updateGlobalHotKey = "velto.updateGlobalHotKey";
// The palette's search field takes the text under searchTextKey.
inline constexpr std::string_view requestPaletteSearch = "velto.requestPaletteSearch";
// With "velto.requestOpenPaletteWindow" or "velto.requestPaletteSearch": the text to search for.
inline constexpr std::string_view searchTextKey = "searchText";
}  // namespace notification

// A user-info value keeps its type, so that a number is never mistaken for a text.
using UserInfoValue = std::variant<std::string, std::int64_t, double, bool>;
using UserInfo = std::map<std::string, UserInfoValue, std::less<>>;

// The text under `key`, or nothing when the key is missing or holds another type.
std::optional<std::string> userInfoText(const UserInfo& info, std::string_view key);

class NotificationCenter {
public:
    enum class Delivery {
        // Inside the post, before post() returns (views).
        duringPost,
        // In a later turn of the event loop, after the posting code has finished (the
        // application delegate).
        laterTurn,
    };
    using Handler = std::function<void(const UserInfo&)>;

    // `scheduler` runs the later-turn deliveries.
    explicit NotificationCenter(Scheduler& scheduler);
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Observes `name` for as long as `owner` lives: after the owner is destroyed its
    // handler is never called again, also not for a later-turn delivery already on its way.
    void observe(std::string_view name, QObject* owner, Handler handler,
                 Delivery delivery = Delivery::duringPost);
    // Ends every observation that `owner` holds (a view that is hidden, say).
    void removeObserver(const QObject* owner);

    void post(std::string_view name, const UserInfo& info = {});

private:
    struct Observer {
        std::string name;
        QPointer<QObject> owner;
        std::shared_ptr<Handler> handler;
        Delivery delivery;
    };
    Scheduler& scheduler_;
    std::vector<Observer> observers_;
};

}  // namespace velto::app
