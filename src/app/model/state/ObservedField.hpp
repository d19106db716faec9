#pragma once

// How the state objects store an observed field and write a setting.

#include <QtGlobal>

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "veltokit/foundation/Preferences.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app::observed {

// Texts compare as a person reads them: canonically equivalent texts are the same value.
inline bool same(const std::string& a, const std::string& b) { return text::canonicalEquals(a, b); }
inline bool same(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return text::canonicalEquals(*a, *b);
}
template <class T>
bool same(const T& a, const T& b) {
    return a == b;
}

// Stores `value` and tells whether observers should hear of it.
template <class T>
bool replace(T& field, T value) {
    const bool changed = !same(field, value);
    field = std::move(value);
    return changed;
}

// The preferences file is the only place a setting lives: a write that fails is said on
// standard error (standard output belongs to the load's report lines).
template <class Value>
void writeOrWarn(Preferences& store, std::string_view key, Value value) {
    try {
        store.set(key, value);
    } catch (const std::exception& error) {
        qWarning("Could not save %.*s: %s", static_cast<int>(key.size()), key.data(), error.what());
    }
}

}  // namespace velto::app::observed
