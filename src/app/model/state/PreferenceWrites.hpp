#pragma once

// The writes of the application's settings to its preferences file, and what became of
// them: a write that failed is kept, with its reason, until a later write of the same
// setting succeeds, so that the window where it was made can say so. The application state
// makes one and hands it to the state objects that save settings; everything here runs on
// the UI thread.

#include <QObject>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "veltokit/foundation/Preferences.hpp"

namespace velto::app {

class PreferenceWrites : public QObject {
    Q_OBJECT

public:
    explicit PreferenceWrites(Preferences store, QObject* parent = nullptr);

    // Stores `value` under `key`; returns whether it was stored. A failure is also said on
    // standard error ("Could not save <key>: <error>").
    bool write(std::string_view key, std::string_view value) {
        return attempt(key, [&](Preferences& store) { store.set(key, value); });
    }
    bool write(std::string_view key, const char* value) { return write(key, std::string_view(value)); }
    bool write(std::string_view key, bool value) {
        return attempt(key, [&](Preferences& store) { store.set(key, value); });
    }
    bool write(std::string_view key, std::int64_t value) {
        return attempt(key, [&](Preferences& store) { store.set(key, value); });
    }

    // "Could not save <key>: <error>" of the setting's last write, while it failed.
    std::optional<std::string> failure(std::string_view key) const;
    // The failure of the write that failed last, while that setting's writes still fail.
    std::optional<std::string> latestFailure() const;

signals:
    // A setting's failure came, changed or went.
    void failuresChanged();
    // A write succeeded: the file read as settings and holds the value now.
    void stored();

private:
    bool attempt(std::string_view key, const std::function<void(Preferences&)>& set);

    Preferences store_;
    std::map<std::string, std::string, std::less<>> failures_;
    std::string latestKey_;
};

}  // namespace velto::app
