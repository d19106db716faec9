#include "veltokit/foundation/Collation.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <strings.h>

namespace velto {

struct LocaleCollator::Impl {
    std::unique_ptr<icu::Collator> collator;
};

namespace {

// "de_DE.UTF-8" and "sr_RS@latin" name the ICU locales "de_DE" and "sr_RS".
std::string icuLocaleName(std::string_view localeName) {
    const std::size_t cut = localeName.find_first_of(".@");
    return std::string(localeName.substr(0, cut));
}

// The C and POSIX locales, and en_US_POSIX (what ICU makes of them), collate in raw
// code-point order: "Zebra" before "apple". They get the root collation instead.
bool usesRootCollation(const std::string& name) {
    if (name.empty()) return true;
    for (const char* posix : {"C", "POSIX", "en_US_POSIX"}) {
        if (strcasecmp(name.c_str(), posix) == 0) return true;
    }
    const icu::Locale locale(name.c_str());
    return locale.isBogus() || strcasecmp(locale.getVariant(), "POSIX") == 0;
}

std::unique_ptr<icu::Collator> makeCollator(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) return nullptr;
    // Secondary strength: accents count, letter case does not.
    collator->setStrength(icu::Collator::SECONDARY);
    return collator;
}

}  // namespace

LocaleCollator::LocaleCollator(std::string_view localeName) : impl_(std::make_unique<Impl>()) {
    const std::string name = icuLocaleName(localeName);
    if (!usesRootCollation(name)) impl_->collator = makeCollator(icu::Locale(name.c_str()));
    if (!impl_->collator) impl_->collator = makeCollator(icu::Locale::getRoot());
}

LocaleCollator::~LocaleCollator() = default;
LocaleCollator::LocaleCollator(LocaleCollator&&) noexcept = default;
LocaleCollator& LocaleCollator::operator=(LocaleCollator&&) noexcept = default;

std::string LocaleCollator::environmentLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

const LocaleCollator& LocaleCollator::current() {
    static const LocaleCollator collator(environmentLocaleName());
    return collator;
}

int LocaleCollator::compare(std::string_view a, std::string_view b) const {
    const icu::StringPiece left(a.data(), static_cast<int32_t>(a.size()));
    const icu::StringPiece right(b.data(), static_cast<int32_t>(b.size()));
    if (impl_ && impl_->collator) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result = impl_->collator->compareUTF8(left, right, status);
        if (U_SUCCESS(status)) return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
    }
    // Without collation data, byte order is the only order left.
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

std::string LocaleCollator::sortKey(std::string_view text) const {
    if (impl_ && impl_->collator) {
        const icu::UnicodeString source =
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        std::string key(64, '\0');
        int32_t length = impl_->collator->getSortKey(source, reinterpret_cast<uint8_t*>(key.data()),
                                                     static_cast<int32_t>(key.size()));
        if (length > static_cast<int32_t>(key.size())) {
            key.resize(static_cast<std::size_t>(length));
            length = impl_->collator->getSortKey(source, reinterpret_cast<uint8_t*>(key.data()), length);
        }
        // The key ends with a zero byte, which orders nothing.
        if (length > 0) {
            key.resize(static_cast<std::size_t>(length - 1));
            return key;
        }
    }
    // Without collation data, byte order is the only order left, as in compare().
    return std::string(text);
}

}  // namespace velto
