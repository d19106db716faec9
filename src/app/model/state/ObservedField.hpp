#pragma once

// How the state objects store an observed field.

#include <optional>
#include <string>
#include <utility>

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

// A setting read again from the file as `fromFile`: it becomes what is `stored` and, unless
// the person edited the setting (its `current` value is not the stored one), `set` gives it
// the value too.
template <class T, class Set>
void followStored(T& stored, const T& current, T fromFile, Set set) {
    if (fromFile == stored) return;
    const bool edited = current != stored;
    stored = fromFile;
    if (!edited) set(std::move(fromFile));
}

}  // namespace velto::app::observed
