// Canonical equivalence: UTF-8 validation and NFC-based comparison.
// Comparators of maps and sets call canonicalCompare on every lookup, so pure
// ASCII text (always in NFC) never reaches ICU.

#include "veltokit/foundation/Text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include "veltokit/foundation/Words.hpp"

namespace velto::text {
namespace {

// Length of the leading ASCII run of `s`.
std::size_t asciiPrefixLength(std::string_view s) {
    const char* data = s.data();
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i + 8 <= n && !words::hasHighBit(words::load(data + i))) i += 8;
    while (i < n && static_cast<unsigned char>(data[i]) < 0x80) ++i;
    return i;
}

bool isAscii(std::string_view s) { return asciiPrefixLength(s) == s.size(); }

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

const icu::Normalizer2* nfc() {
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return instance;
}

// The NFC form of `s`: either `s` itself (already normalized, or not valid UTF-8)
// or a normalized copy kept in `storage`.
std::string_view nfcView(std::string_view s, std::string& storage) {
    if (isAscii(s) || !isValidUtf8(s)) return s;
    const icu::Normalizer2* n = nfc();
    if (n == nullptr) return s;
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(s.data(), static_cast<int32_t>(s.size()));
    if (n->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return s;
    status = U_ZERO_ERROR;
    storage.clear();
    storage.reserve(s.size() + 8);
    icu::StringByteSink<std::string> sink(&storage);
    n->normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status)) return s;
    return storage;
}

int compareBytes(std::string_view a, std::string_view b) {
    // UTF-8 byte order is code point order.
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

bool isValidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        i += asciiPrefixLength(s.substr(i));
        if (i >= n) break;
        const unsigned char lead = p[i];
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;        // overlong
            else if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;        // overlong
            else if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            return false;  // continuation byte, C0/C1 overlong lead or F5..FF
        }
        if (n - i < length) return false;
        if (p[i + 1] < low || p[i + 1] > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            if (!isContinuation(p[i + k])) return false;
        }
        i += length;
    }
    return true;
}

std::string toNFC(std::string_view s) {
    std::string storage;
    const std::string_view result = nfcView(s, storage);
    if (!storage.empty() && result.data() == storage.data()) return storage;
    return std::string(result);
}

bool canonicalEquals(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return canonicalCompare(a, b) == 0;
}

bool canonicalEqualLists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const std::string& x, const std::string& y) { return canonicalEquals(x, y); });
}

bool canonicalEqualOptional(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return canonicalEquals(*a, *b);
}

bool canonicalEqualOptionalLists(const std::optional<std::vector<std::string>>& a,
                                 const std::optional<std::vector<std::string>>& b) {
    if (!a || !b) return !a && !b;
    return canonicalEqualLists(*a, *b);
}

int canonicalCompare(std::string_view a, std::string_view b) {
    // Normalization never joins an ASCII character to what precedes it, and changes one
    // only through a combining mark right after it. So where the texts first differ
    // decides the order when the bytes there, and the bytes after them, are ASCII (or
    // the end): the common part before normalizes alike, and the differing characters
    // stay as they are. Most keys and names are ASCII and never reach ICU.
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t m = 0;
    while (m + 8 <= common && words::load(a.data() + m) == words::load(b.data() + m)) m += 8;
    while (m < common && a[m] == b[m]) ++m;
    const auto asciiOrEnd = [](std::string_view s, std::size_t i) {
        return i >= s.size() || static_cast<unsigned char>(s[i]) < 0x80;
    };
    if (m == common) {
        if (a.size() == b.size()) return 0;
        // One is a prefix of the other; what the longer one goes on with is not empty.
        if (asciiOrEnd(a, m) && asciiOrEnd(b, m)) return a.size() < b.size() ? -1 : 1;
    } else if (asciiOrEnd(a, m) && asciiOrEnd(b, m) && asciiOrEnd(a, m + 1) && asciiOrEnd(b, m + 1)) {
        return static_cast<unsigned char>(a[m]) < static_cast<unsigned char>(b[m]) ? -1 : 1;
    }
    std::string storageA, storageB;
    return compareBytes(nfcView(a, storageA), nfcView(b, storageB));
}

bool canonicalContains(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    std::string storageH, storageN;
    const std::string_view h = nfcView(haystack, storageH);
    const std::string_view n = nfcView(needle, storageN);
    return h.find(n) != std::string_view::npos;
}

}  // namespace velto::text
