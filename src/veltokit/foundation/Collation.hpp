#pragma once

// Localised case-insensitive ordering of the current locale (titles in the index,
// the doctor's and the installer's file order).

#include <memory>
#include <string>
#include <string_view>

namespace velto {

class LocaleCollator {
public:
    // `localeName` as in the environment ("en_US.UTF-8", "de_DE", "C", "POSIX").
    // C, POSIX, C.UTF-8, en_US_POSIX and an empty name use the root collation, so
    // titles never fall back to raw code-point order.
    explicit LocaleCollator(std::string_view localeName);

    // The locale from LC_ALL, then LC_COLLATE, then LANG (the first that is set and
    // non-empty), read when first used.
    static const LocaleCollator& current();

    // The name `current()` uses: LC_ALL, then LC_COLLATE, then LANG (the first that is
    // set and non-empty), else the empty name. Read at each call.
    static std::string environmentLocaleName();

    // <0, 0 or >0; letter case does not count ("Alpha" and "alpha" compare equal).
    int compare(std::string_view a, std::string_view b) const;
    bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

    // Bytes whose order (as unsigned bytes, shorter first on a common prefix) is the
    // order of compare(): sorting many texts by their keys costs one collation per text
    // instead of one per comparison. Safe to call from several threads at once.
    std::string sortKey(std::string_view text) const;

    ~LocaleCollator();
    LocaleCollator(LocaleCollator&&) noexcept;
    LocaleCollator& operator=(LocaleCollator&&) noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velto
