#include "veltokit/parsing/YamlLoader.hpp"

#include <yaml.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>

#include "veltokit/foundation/Text.hpp"
#include "veltokit/parsing/SimpleYaml.hpp"

namespace velto::yaml {

// ---------------------------------------------------------------------------
// Errors

namespace {

std::string where(std::size_t line, std::size_t column) {
    return " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::vector<std::string> withPosition(std::vector<std::string> values, std::size_t line, std::size_t column) {
    values.push_back(std::to_string(line));
    values.push_back(std::to_string(column));
    return values;
}

}  // namespace

YamlError YamlError::syntax(const std::string& problem, const std::string& context, std::size_t line,
                            std::size_t column) {
    std::string message = problem;
    if (!context.empty()) message += " " + context;
    return {YamlErrorKind::syntax, withPosition({problem, context}, line, column), message + where(line, column),
            line, column};
}

YamlError YamlError::undefinedAlias(const std::string& name, std::size_t line, std::size_t column) {
    return {YamlErrorKind::undefinedAlias, withPosition({name}, line, column),
            "found undefined alias '" + text::abbreviated(name) + "'" + where(line, column), line, column};
}

YamlError YamlError::recursiveAlias(const std::string& name, std::size_t line, std::size_t column) {
    return {YamlErrorKind::recursiveAlias, withPosition({name}, line, column),
            "found alias '" + text::abbreviated(name) + "' inside the node it refers to" + where(line, column), line, column};
}

YamlError YamlError::tooDeep(std::size_t limit, std::size_t line, std::size_t column) {
    return {YamlErrorKind::tooDeep, withPosition({std::to_string(limit)}, line, column),
            "found nesting deeper than " + std::to_string(limit) + " levels" + where(line, column), line, column};
}

YamlError YamlError::tooManyAliasNodes(std::size_t limit, std::size_t line, std::size_t column) {
    return {YamlErrorKind::tooManyAliasNodes, withPosition({std::to_string(limit)}, line, column),
            "found aliases that expand to more than " + std::to_string(limit) + " nodes" + where(line, column), line,
            column};
}

YamlError YamlError::tooManyAliasBytes(std::size_t limit, std::size_t line, std::size_t column) {
    return {YamlErrorKind::tooManyAliasBytes, withPosition({std::to_string(limit)}, line, column),
            "found aliases that expand to more than " + std::to_string(limit) + " bytes" + where(line, column), line,
            column};
}

YamlError YamlError::duplicateKey(const std::string& key, std::size_t firstLine, std::size_t firstColumn,
                                  std::size_t line, std::size_t column) {
    return {YamlErrorKind::duplicateKey,
            withPosition({key, std::to_string(firstLine), std::to_string(firstColumn)}, line, column),
            "found duplicate key '" + text::abbreviated(key) + "'" + where(line, column) + " (first" +
                where(firstLine, firstColumn) + ")",
            line, column};
}

YamlError YamlError::secondDocument(std::size_t line, std::size_t column) {
    return {YamlErrorKind::secondDocument, withPosition({}, line, column),
            "expected a single document but found another document" + where(line, column), line, column};
}

YamlError YamlError::tooLarge(std::size_t limit, std::size_t line, std::size_t column) {
    return {YamlErrorKind::tooLarge, withPosition({std::to_string(limit)}, line, column),
            "found a document larger than " + std::to_string(limit) + " bytes" + where(line, column), line, column};
}

YamlError YamlError::tooManyNodes(std::size_t limit, std::size_t line, std::size_t column) {
    return {YamlErrorKind::tooManyNodes, withPosition({std::to_string(limit)}, line, column),
            "found more than " + std::to_string(limit) + " nodes" + where(line, column), line, column};
}

// ---------------------------------------------------------------------------
// Scalar typing (YAML 1.1)

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// Every character is a digit of `base` or "_", and at least one is a digit.
bool allDigitsOrUnderscores(std::string_view s, int base) {
    bool any = false;
    for (char c : s) {
        if (c == '_') continue;
        if (digitValue(c) >= base) return false;
        any = true;
    }
    return any;
}

std::optional<bool> resolveBool(std::string_view s) {
    static constexpr std::array<std::string_view, 9> yes = {"yes", "Yes", "YES", "true", "True",
                                                            "TRUE", "on",  "On",  "ON"};
    static constexpr std::array<std::string_view, 9> no = {"no",    "No",    "NO",  "false", "False",
                                                           "FALSE", "off",   "Off", "OFF"};
    if (std::find(yes.begin(), yes.end(), s) != yes.end()) return true;
    if (std::find(no.begin(), no.end(), s) != no.end()) return false;
    return std::nullopt;
}

bool isNullForm(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

// Base-60 groups after the first: ":" then one digit, or two digits of which the
// first is 0-5. Returns the groups' texts, or nothing when the form does not hold.
std::optional<std::vector<std::string_view>> sexagesimalTail(std::string_view s) {
    std::vector<std::string_view> groups;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != ':') return std::nullopt;
        std::size_t start = ++i;
        while (i < s.size() && isDigit(s[i])) ++i;
        std::size_t n = i - start;
        if (n == 0 || n > 2 || (n == 2 && s[start] > '5')) return std::nullopt;
        groups.push_back(s.substr(start, n));
    }
    if (groups.empty()) return std::nullopt;
    return groups;
}

// `unbuildable`: the form with no digit to give it a value ("0b_"); `tooLarge`: beyond 64 bits.
enum class IntForm { none, value, unbuildable, tooLarge };

struct IntResult {
    IntForm form = IntForm::none;
    std::int64_t value = 0;
};

// Accumulates digits into a magnitude of at most 2^63; false on overflow.
bool accumulate(std::uint64_t& magnitude, std::string_view digits, int base) {
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    for (char c : digits) {
        if (c == '_') continue;
        auto d = static_cast<std::uint64_t>(digitValue(c));
        if (magnitude > (limit - d) / static_cast<std::uint64_t>(base)) return false;
        magnitude = magnitude * static_cast<std::uint64_t>(base) + d;
    }
    return true;
}

IntResult signedResult(bool negative, std::uint64_t magnitude) {
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    if (negative) {
        if (magnitude == limit) return {IntForm::value, std::numeric_limits<std::int64_t>::min()};
        return {IntForm::value, -static_cast<std::int64_t>(magnitude)};
    }
    if (magnitude >= limit) return {IntForm::tooLarge, 0};
    return {IntForm::value, static_cast<std::int64_t>(magnitude)};
}

IntResult resolveInt(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return {};

    int base = 10;
    std::string_view digits;
    if (s.starts_with("0b")) {
        base = 2;
        digits = s.substr(2);
    } else if (s.starts_with("0x")) {
        base = 16;
        digits = s.substr(2);
    } else if (s.starts_with("0o")) {
        base = 8;
        digits = s.substr(2);
    } else if (s == "0") {
        return {IntForm::value, 0};
    } else if (s[0] == '0') {
        base = 8;
        digits = s;
    } else if (s[0] >= '1' && s[0] <= '9') {
        std::size_t colon = s.find(':');
        if (colon != std::string_view::npos) {
            std::string_view head = s.substr(0, colon);
            auto tail = sexagesimalTail(s.substr(colon));
            if (!allDigitsOrUnderscores(head, 10) || !tail) return {};
            std::uint64_t magnitude = 0;
            if (!accumulate(magnitude, head, 10)) return {IntForm::tooLarge, 0};
            for (std::string_view group : *tail) {
                std::uint64_t part = 0;
                accumulate(part, group, 10);
                if (magnitude > ((std::uint64_t{1} << 63) - part) / 60) return {IntForm::tooLarge, 0};
                magnitude = magnitude * 60 + part;
            }
            return signedResult(negative, magnitude);
        }
        digits = s;
    } else {
        return {};
    }

    if (digits.empty()) return {};
    for (char c : digits) {
        if (c != '_' && digitValue(c) >= base) return {};
    }
    // "0b_" has the form but no digit to give it a value.
    if (!allDigitsOrUnderscores(digits, base)) return {IntForm::unbuildable, 0};
    std::uint64_t magnitude = 0;
    if (!accumulate(magnitude, digits, base)) return {IntForm::tooLarge, 0};
    return signedResult(negative, magnitude);
}

std::string withoutUnderscores(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c != '_') out.push_back(c);
    }
    return out;
}

// Decimal text (already checked) to double in the C locale, whatever the process locale.
double decimalToDouble(const std::string& text) {
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return strtod_l(text.c_str(), nullptr, cLocale);
}

// Optional exponent: [eE] [-+]? digits, to the end of the text.
bool isExponentOrEmpty(std::string_view s) {
    if (s.empty()) return true;
    if (s[0] != 'e' && s[0] != 'E') return false;
    s.remove_prefix(1);
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    return !s.empty() && std::all_of(s.begin(), s.end(), isDigit);
}

std::optional<double> resolveFloat(std::string_view s) {
    if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();

    bool negative = false;
    std::string_view unsigned_ = s;
    if (!unsigned_.empty() && (unsigned_[0] == '+' || unsigned_[0] == '-')) {
        negative = unsigned_[0] == '-';
        unsigned_.remove_prefix(1);
    }
    if (unsigned_ == ".inf" || unsigned_ == ".Inf" || unsigned_ == ".INF") {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (unsigned_.empty()) return std::nullopt;

    // Integer part: a digit, then digits and underscores.
    std::size_t i = 0;
    while (i < unsigned_.size() && (isDigit(unsigned_[i]) || (i > 0 && unsigned_[i] == '_'))) ++i;
    std::string_view integerPart = unsigned_.substr(0, i);
    std::string_view rest = unsigned_.substr(i);

    // Base 60 with a fraction: 1:30.5
    if (!integerPart.empty() && rest.starts_with(':')) {
        std::size_t dot = rest.find('.');
        if (dot == std::string_view::npos) return std::nullopt;
        auto groups = sexagesimalTail(rest.substr(0, dot));
        std::string_view fraction = rest.substr(dot + 1);
        if (!groups) return std::nullopt;
        for (char c : fraction) {
            if (!isDigit(c) && c != '_') return std::nullopt;
        }
        double value = decimalToDouble(withoutUnderscores(integerPart));
        for (std::string_view group : *groups) value = value * 60 + decimalToDouble(std::string(group));
        value += decimalToDouble("0." + withoutUnderscores(fraction));
        return negative ? -value : value;
    }

    // Fraction: "." then digits and underscores; required when there is no integer part.
    std::string_view fraction;
    bool hasDot = false;
    if (rest.starts_with('.')) {
        hasDot = true;
        std::size_t j = 1;
        while (j < rest.size() && (isDigit(rest[j]) || rest[j] == '_')) ++j;
        fraction = rest.substr(1, j - 1);
        rest = rest.substr(j);
    }
    if (integerPart.empty()) {
        if (!hasDot || fraction.empty() || !isDigit(fraction[0])) return std::nullopt;
    }
    if (!isExponentOrEmpty(rest)) return std::nullopt;

    std::string text = withoutUnderscores(integerPart);
    if (text.empty()) text = "0";
    text += "." + withoutUnderscores(fraction) + std::string(rest);
    double value = decimalToDouble(text);  // beyond the double range: infinity, as strtod gives
    return negative ? -value : value;
}

bool readDigits(std::string_view s, std::size_t& i, std::size_t minCount, std::size_t maxCount, int& out) {
    std::size_t start = i;
    out = 0;
    while (i < s.size() && i - start < maxCount && isDigit(s[i])) out = out * 10 + (s[i++] - '0');
    return i - start >= minCount;
}

bool expect(std::string_view s, std::size_t& i, char c) {
    if (i < s.size() && s[i] == c) {
        ++i;
        return true;
    }
    return false;
}

int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[static_cast<std::size_t>(month - 1)];
}

// YYYY-MM-DD, or YYYY-M-D followed by T, t or spaces and tabs, h:mm:ss, an optional
// fraction and an optional zone (Z or ±h[h][:mm], white space allowed before it).
// A form that names no real date or time (the 30th of February, 24:00:00) is refused.
bool resolveTimestamp(std::string_view s, Timestamp& t) {
    std::size_t i = 0;
    if (!readDigits(s, i, 4, 4, t.year) || !expect(s, i, '-')) return false;
    std::size_t monthStart = i;
    if (!readDigits(s, i, 1, 2, t.month) || !expect(s, i, '-')) return false;
    std::size_t dayStart = i;
    if (!readDigits(s, i, 1, 2, t.day)) return false;
    bool twoDigitDate = dayStart - monthStart == 3 && i - dayStart == 2;

    if (i == s.size()) {
        if (!twoDigitDate) return false;
    } else {
        if (s[i] == 'T' || s[i] == 't') {
            ++i;
        } else if (s[i] == ' ' || s[i] == '\t') {
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        } else {
            return false;
        }
        t.hasTime = true;
        if (!readDigits(s, i, 1, 2, t.hour) || !expect(s, i, ':') || !readDigits(s, i, 2, 2, t.minute) ||
            !expect(s, i, ':') || !readDigits(s, i, 2, 2, t.second)) {
            return false;
        }
        if (expect(s, i, '.')) {
            std::int32_t scale = 100000000;
            while (i < s.size() && isDigit(s[i])) {
                t.nanosecond += static_cast<std::int32_t>(s[i++] - '0') * scale;
                scale /= 10;
            }
        }
        std::size_t beforeZone = i;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i < s.size()) {
            t.hasZone = true;
            if (s[i] == 'Z') {
                ++i;
            } else if (s[i] == '+' || s[i] == '-') {
                int sign = s[i++] == '-' ? -1 : 1;
                int hours = 0;
                int minutes = 0;
                if (!readDigits(s, i, 1, 2, hours)) return false;
                if (expect(s, i, ':') && !readDigits(s, i, 2, 2, minutes)) return false;
                if (hours > 23 || minutes > 59) return false;
                t.zoneOffsetMinutes = sign * (hours * 60 + minutes);
            } else {
                return false;
            }
        } else if (i != beforeZone) {
            return false;  // trailing white space without a zone
        }
        if (i != s.size()) return false;
        if (t.hour > 23 || t.minute > 59 || t.second > 59) return false;
    }
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= daysInMonth(t.year, t.month);
}

struct Resolved {
    ScalarKind kind = ScalarKind::text;
    std::variant<std::monostate, bool, std::int64_t, double, Timestamp> value;
};

Resolved asBoolean(std::string_view s) {
    if (auto b = resolveBool(s)) return {ScalarKind::boolean, *b};
    return {};
}
Resolved asInteger(std::string_view s) {
    IntResult r = resolveInt(s);
    if (r.form == IntForm::value) return {ScalarKind::integer, r.value};
    return {};
}
Resolved asFloating(std::string_view s) {
    if (auto d = resolveFloat(s)) return {ScalarKind::floating, *d};
    return {};
}
Resolved asNull(std::string_view s) {
    if (isNullForm(s)) return {ScalarKind::null, std::monostate{}};
    return {};
}
Resolved asTimestamp(std::string_view s) {
    Timestamp t;
    if (resolveTimestamp(s, t)) return {ScalarKind::timestamp, t};
    return {};
}

// A plain scalar takes the first type whose form it matches in full. When that form
// holds but its value cannot be built (an integer beyond 64 bits, the 30th of
// February), the scalar is text: later types are not tried.
Resolved resolvePlain(std::string_view s) {
    // Every typed form starts with one of these characters (or is empty): most text
    // is told apart by its first character.
    if (!s.empty()) {
        switch (s[0]) {
            case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
            case '+': case '-': case '.': case '~':
            case 'y': case 'Y': case 'n': case 'N': case 't': case 'T': case 'f': case 'F': case 'o': case 'O':
                break;
            default:
                return {};
        }
    }
    if (Resolved r = asBoolean(s); r.kind != ScalarKind::text) return r;
    IntResult i = resolveInt(s);
    if (i.form == IntForm::value) return {ScalarKind::integer, i.value};
    if (i.form == IntForm::unbuildable || i.form == IntForm::tooLarge) return {};
    if (Resolved r = asFloating(s); r.kind != ScalarKind::text) return r;
    if (Resolved r = asNull(s); r.kind != ScalarKind::text) return r;
    return asTimestamp(s);
}

// An explicit core tag gives its type when the content has that type's form and a
// value can be built; otherwise the scalar stays text (`!!int abc` is the text "abc"),
// as for a plain integer that overflows: no typed value is claimed that the text does
// not hold, and the tag is still there for a caller that wants to be stricter.
// Unknown tags and the non-specific "!" give text.
Resolved resolveTagged(std::string_view s, std::string_view tag) {
    if (!tag.starts_with(coreTagPrefix)) return {};
    std::string_view name = tag.substr(coreTagPrefix.size());
    if (name == "bool") return asBoolean(s);
    if (name == "int") return asInteger(s);
    if (name == "float") return asFloating(s);
    if (name == "null") return asNull(s);
    if (name == "timestamp") return asTimestamp(s);
    return {};
}

}  // namespace

bool isIntegerBeyond64Bits(std::string_view plain) { return resolveInt(plain).form == IntForm::tooLarge; }

// ---------------------------------------------------------------------------
// Node allocation

namespace {

// A document is loaded and dropped as a few hundred nodes of one size, which glibc's
// per-thread caches do not hold (they keep a handful of blocks per size), so each thread
// keeps its own list of free node blocks. Sanitizer builds allocate each block afresh,
// so that a node used after it is freed is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool poolNodes = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool poolNodes = false;
#else
constexpr bool poolNodes = true;
#endif
#else
constexpr bool poolNodes = true;
#endif

constexpr std::size_t maxPooledBlocks = 4096;

struct FreeBlock {
    FreeBlock* next;
};

// The free blocks of `Size` bytes of one thread. The list is trivially destructible, so
// it stays usable while other thread-local objects are destroyed; the reaper empties it
// when the thread ends.
template <std::size_t Size>
class BlockPool {
public:
    static void* take() {
        if constexpr (poolNodes) {
            (void)reaper_;  // makes sure the thread empties its list when it ends
            if (FreeBlock* block = list_.head) {
                list_.head = block->next;
                --list_.count;
                return block;
            }
        }
        return ::operator new(Size);
    }

    static void give(void* pointer) {
        if (poolNodes && !list_.closed && list_.count < maxPooledBlocks) {
            auto* block = static_cast<FreeBlock*>(pointer);
            block->next = list_.head;
            list_.head = block;
            ++list_.count;
            return;
        }
        ::operator delete(pointer);
    }

private:
    struct List {
        FreeBlock* head;
        std::size_t count;
        bool closed;
    };
    struct Reaper {
        ~Reaper() {
            list_.closed = true;
            while (FreeBlock* block = list_.head) {
                list_.head = block->next;
                ::operator delete(block);
            }
            list_.count = 0;
        }
    };
    static inline thread_local List list_{nullptr, 0, false};
    static inline thread_local Reaper reaper_;
};

// Nodes are made with allocate_shared, which asks for single blocks of a node and its
// shared count: those come from the pool of their size.
template <class T>
struct NodeAllocator {
    using value_type = T;
    NodeAllocator() = default;
    template <class U>
    NodeAllocator(const NodeAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n != 1) return static_cast<T*>(::operator new(n * sizeof(T)));
        return static_cast<T*>(BlockPool<sizeof(T)>::take());
    }
    void deallocate(T* pointer, std::size_t n) noexcept {
        if (n != 1) return ::operator delete(pointer);
        BlockPool<sizeof(T)>::give(pointer);
    }
    template <class U>
    friend bool operator==(const NodeAllocator&, const NodeAllocator<U>&) noexcept {
        return true;
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Nodes

std::shared_ptr<Node> Node::make() { return std::allocate_shared<Node>(NodeAllocator<Node>{}, Token{}); }

NodePtr Node::scalar(std::string source, ScalarStyle style, std::string tag) {
    std::shared_ptr<Node> node = make();
    Resolved r;
    if (!tag.empty()) {
        r = resolveTagged(source, tag);
    } else if (style == ScalarStyle::plain) {
        r = resolvePlain(source);
    }
    node->type_ = NodeType::scalar;
    node->tag_ = std::move(tag);
    node->source_ = std::move(source);
    node->style_ = style;
    node->kind_ = r.kind;
    node->value_ = r.value;
    return node;
}

NodePtr Node::sequence(std::vector<NodePtr> items, std::string tag) {
    std::shared_ptr<Node> node = make();
    node->type_ = NodeType::sequence;
    node->tag_ = std::move(tag);
    node->items_ = std::move(items);
    return node;
}

NodePtr Node::mapping(std::vector<Pair> pairs, std::string tag) {
    std::shared_ptr<Node> node = make();
    node->type_ = NodeType::mapping;
    node->tag_ = std::move(tag);
    node->pairs_ = std::move(pairs);
    return node;
}

const std::string* Node::asText() const noexcept {
    return isScalar() && kind_ == ScalarKind::text ? &source_ : nullptr;
}

bool Node::hasTextKeys() const noexcept {
    return isMapping() && std::all_of(pairs_.begin(), pairs_.end(), [](const Pair& p) { return p.key->asText(); });
}

// "<<" is an ordinary key here: YAML 1.1 merge keys are optional and are not among
// the types the front matter is typed by, so a mapping holds exactly the pairs the
// file spells out. A loaded mapping holds no key twice; in one made by hand the last
// pair wins.
NodePtr Node::find(std::string_view key) const {
    for (auto it = pairs_.rbegin(); it != pairs_.rend(); ++it) {
        const std::string* text = it->key->asText();
        if (text && *text == key) return it->value;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Loading

namespace {

struct Parser {
    yaml_parser_t parser;
    Parser() {
        if (!yaml_parser_initialize(&parser)) throw std::bad_alloc();
    }
    ~Parser() { yaml_parser_delete(&parser); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
};

struct Event {
    yaml_event_t event{};
    bool filled = false;
    ~Event() {
        if (filled) yaml_event_delete(&event);
    }
};

std::string chars(const yaml_char_t* p) { return p ? std::string(reinterpret_cast<const char*>(p)) : std::string(); }

// The line (from `firstLine`) and 1-based column of a byte offset, counting line breaks and
// characters the way libyaml does (CR LF is one break; NEL, LS and PS break lines too).
std::pair<std::size_t, std::size_t> positionOf(std::string_view text, std::size_t offset, std::size_t firstLine) {
    std::size_t line = firstLine;
    std::size_t column = 1;
    std::size_t i = 0;
    offset = std::min(offset, text.size());
    while (i < offset) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t width = 1;
        bool lineBreak = false;
        if (c == '\r') {
            lineBreak = true;
            if (i + 1 < text.size() && text[i + 1] == '\n') width = 2;
        } else if (c == '\n') {
            lineBreak = true;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            lineBreak = true;
            width = 2;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            lineBreak = true;
            width = 3;
        } else {
            while (i + width < text.size() && (static_cast<unsigned char>(text[i + width]) & 0xC0) == 0x80) ++width;
        }
        if (lineBreak) {
            ++line;
            column = 1;
        } else {
            ++column;
        }
        i += width;
    }
    return {line, column};
}

YamlError libyamlError(const yaml_parser_t& p, std::string_view text, std::size_t firstLine) {
    if (p.error == YAML_MEMORY_ERROR) throw std::bad_alloc();
    std::string problem = p.problem ? p.problem : "unknown error";
    if (p.error == YAML_READER_ERROR) {
        // The reader reports a byte offset instead of a mark.
        if (p.problem_value >= 0) {
            static constexpr char hex[] = "0123456789ABCDEF";
            std::string value;
            for (int v = p.problem_value; v > 0 || value.empty(); v /= 16) value.insert(value.begin(), hex[v % 16]);
            if (value.size() < 2) value.insert(value.begin(), '0');
            problem += " #" + value;
        }
        auto [line, column] = positionOf(text, p.problem_offset, firstLine);
        return YamlError::syntax(problem, "", line, column);
    }
    return YamlError::syntax(problem, p.context ? p.context : "", p.problem_mark.line + firstLine,
                             p.problem_mark.column + 1);
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint32_t narrowed(std::size_t n) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// The keys of one mapping as they are added, to find one that repeats an earlier one. Each
// key's text is made comparable once (a non-ASCII one in its NFC form); a few keys are
// compared with each other, past that each is looked up in a hash table, so a mapping of many
// keys costs time in proportion to their text. The texts are those of the key nodes, which
// the mapping keeps; only an NFC form that differs is copied.
class MappingKeys {
public:
    // The index of the earlier key that `key`, the next key of the mapping, repeats.
    std::optional<std::size_t> add(const Node& key) {
        const std::size_t index = entries_.size();
        if (!key.isScalar()) {
            entries_.push_back({{}, false});
            return std::nullopt;
        }
        const std::string_view text = comparable(key.source());
        entries_.push_back({text, true});
        if (index < linearLimit) {
            for (std::size_t i = 0; i < index; ++i) {
                if (entries_[i].scalar && entries_[i].text == text) return i;
            }
            return std::nullopt;
        }
        if (index == linearLimit) {
            for (std::size_t i = 0; i < index; ++i) {
                if (entries_[i].scalar) seen_.emplace(entries_[i].text, i);
            }
        }
        const auto [at, added] = seen_.emplace(text, index);
        if (added) return std::nullopt;
        return at->second;
    }

private:
    static constexpr std::size_t linearLimit = 16;

    struct Entry {
        std::string_view text;
        bool scalar;
    };

    std::string_view comparable(std::string_view s) {
        const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii) return s;
        std::string normal = text::toNFC(s);
        if (normal == s) return s;
        normalized_.push_back(std::make_unique<std::string>(std::move(normal)));
        return *normalized_.back();
    }

    std::vector<Entry> entries_;
    std::unordered_map<std::string_view, std::size_t> seen_;
    std::vector<std::unique_ptr<std::string>> normalized_;
};

class Builder {
public:
    Builder(const LoadLimits& limits, std::string_view text, std::size_t firstLine)
        : limits_(limits), text_(text), firstLine_(firstLine) {}

    NodePtr run() {
        Parser p;
        yaml_parser_set_encoding(&p.parser, YAML_UTF8_ENCODING);
        yaml_parser_set_input_string(&p.parser, reinterpret_cast<const unsigned char*>(text_.data()), text_.size());
        for (;;) {
            Event e;
            if (!yaml_parser_parse(&p.parser, &e.event)) throw libyamlError(p.parser, text_, firstLine_);
            e.filled = true;
            if (e.event.type == YAML_STREAM_END_EVENT) break;
            handle(e.event);
        }
        return root_;
    }

private:
    // Size of a node when every alias inside it is expanded (its nodes, and the bytes of
    // its scalars), and its nesting height.
    struct Measure {
        std::uint64_t nodes = 1;
        std::size_t height = 0;
        std::uint64_t bytes = 0;
    };

    struct Anchor {
        std::uint64_t declaration = 0;
        NodePtr node;  // null while the node is still being read
        Measure measure;
    };

    struct Frame {
        bool isMapping = false;
        std::string tag;
        std::string anchor;
        std::uint64_t declaration = 0;
        yaml_mark_t start{};
        std::vector<NodePtr> items;
        std::vector<Node::Pair> pairs;
        NodePtr pendingKey;
        yaml_mark_t pendingKeyMark{};
        MappingKeys keys;
        Measure measure;
    };

    std::size_t line(const yaml_mark_t& m) const { return m.line + firstLine_; }
    static std::size_t column(const yaml_mark_t& m) { return m.column + 1; }

    void handle(const yaml_event_t& e) {
        switch (e.type) {
            case YAML_DOCUMENT_START_EVENT:
                if (documents_++ > 0) throw YamlError::secondDocument(line(e.start_mark), column(e.start_mark));
                break;
            case YAML_SCALAR_EVENT: {
                const auto& s = e.data.scalar;
                ScalarStyle style = ScalarStyle::plain;
                if (s.style == YAML_SINGLE_QUOTED_SCALAR_STYLE || s.style == YAML_DOUBLE_QUOTED_SCALAR_STYLE) {
                    style = ScalarStyle::quoted;
                } else if (s.style == YAML_LITERAL_SCALAR_STYLE || s.style == YAML_FOLDED_SCALAR_STYLE) {
                    style = ScalarStyle::block;
                }
                count(e.start_mark);
                NodePtr node = Node::scalar(std::string(reinterpret_cast<const char*>(s.value), s.length), style,
                                            chars(s.tag));
                const Measure m{1, 0, s.length};
                if (s.anchor) define(chars(s.anchor), node, m);
                add(node, m, e.start_mark);
                break;
            }
            case YAML_SEQUENCE_START_EVENT:
                open(false, chars(e.data.sequence_start.tag), chars(e.data.sequence_start.anchor), e.start_mark);
                break;
            case YAML_MAPPING_START_EVENT:
                open(true, chars(e.data.mapping_start.tag), chars(e.data.mapping_start.anchor), e.start_mark);
                break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                close();
                break;
            case YAML_ALIAS_EVENT:
                alias(chars(e.data.alias.anchor), e.start_mark);
                break;
            default:
                break;
        }
    }

    void count(const yaml_mark_t& mark) {
        if (++nodes_ > limits_.maxNodes) throw YamlError::tooManyNodes(limits_.maxNodes, line(mark), column(mark));
    }

    void open(bool isMapping, std::string tag, std::string anchor, const yaml_mark_t& mark) {
        if (stack_.size() + 1 > limits_.maxDepth) throw YamlError::tooDeep(limits_.maxDepth, line(mark), column(mark));
        count(mark);
        Frame f;
        f.isMapping = isMapping;
        f.tag = std::move(tag);
        f.start = mark;
        if (!anchor.empty()) {
            // Declared now, so an alias inside the node finds it and is refused, and a
            // redefinition inside the node stays the latest one.
            f.declaration = ++declarations_;
            anchors_[anchor] = Anchor{f.declaration, nullptr, {}};
            f.anchor = std::move(anchor);
        }
        stack_.push_back(std::move(f));
    }

    void close() {
        Frame f = std::move(stack_.back());
        stack_.pop_back();
        NodePtr node =
            f.isMapping ? Node::mapping(std::move(f.pairs), std::move(f.tag)) : Node::sequence(std::move(f.items), std::move(f.tag));
        f.measure.height += 1;
        if (!f.anchor.empty()) {
            auto it = anchors_.find(f.anchor);
            if (it != anchors_.end() && it->second.declaration == f.declaration) {
                it->second.node = node;
                it->second.measure = f.measure;
            }
        }
        add(node, f.measure, f.start);
    }

    void alias(const std::string& name, const yaml_mark_t& mark) {
        auto it = anchors_.find(name);
        if (it == anchors_.end()) throw YamlError::undefinedAlias(name, line(mark), column(mark));
        if (!it->second.node) throw YamlError::recursiveAlias(name, line(mark), column(mark));
        const Measure& m = it->second.measure;
        if (stack_.size() + m.height > limits_.maxDepth) {
            throw YamlError::tooDeep(limits_.maxDepth, line(mark), column(mark));
        }
        aliasNodes_ = saturatingAdd(aliasNodes_, m.nodes);
        if (aliasNodes_ > limits_.maxAliasNodes) {
            throw YamlError::tooManyAliasNodes(limits_.maxAliasNodes, line(mark), column(mark));
        }
        // Charged here, while the alias is one shared pointer: the copies come later, in
        // whoever converts the tree.
        aliasBytes_ = saturatingAdd(aliasBytes_, m.bytes);
        if (aliasBytes_ > limits_.maxAliasBytes) {
            throw YamlError::tooManyAliasBytes(limits_.maxAliasBytes, line(mark), column(mark));
        }
        add(it->second.node, m, mark);
    }

    void define(const std::string& name, const NodePtr& node, Measure m) {
        anchors_[name] = Anchor{++declarations_, node, m};
    }

    // `mark`: where the node starts (for an alias, where the alias is).
    void add(NodePtr node, Measure m, const yaml_mark_t& mark) {
        if (stack_.empty()) {
            root_ = std::move(node);
            return;
        }
        Frame& parent = stack_.back();
        parent.measure.nodes = saturatingAdd(parent.measure.nodes, m.nodes);
        parent.measure.height = std::max(parent.measure.height, m.height);
        parent.measure.bytes = saturatingAdd(parent.measure.bytes, m.bytes);
        if (!parent.isMapping) {
            parent.items.push_back(std::move(node));
        } else if (!parent.pendingKey) {
            parent.pendingKey = std::move(node);
            parent.pendingKeyMark = mark;
        } else {
            const yaml_mark_t& at = parent.pendingKeyMark;
            parent.pairs.push_back(
                {std::move(parent.pendingKey), std::move(node), narrowed(line(at)), narrowed(column(at))});
            parent.pendingKey = nullptr;
            // Said at the repeat, so the first repeat in the file is the one reported.
            if (const auto first = parent.keys.add(*parent.pairs.back().key)) {
                const Node::Pair& earlier = parent.pairs[*first];
                throw YamlError::duplicateKey(parent.pairs.back().key->source(), earlier.line, earlier.column, line(at),
                                              column(at));
            }
        }
    }

    const LoadLimits& limits_;
    std::string_view text_;
    std::size_t firstLine_;
    std::vector<Frame> stack_;
    std::unordered_map<std::string, Anchor> anchors_;
    std::uint64_t declarations_ = 0;
    std::uint64_t aliasNodes_ = 0;
    std::uint64_t aliasBytes_ = 0;
    std::size_t nodes_ = 0;
    int documents_ = 0;
    NodePtr root_;
};

}  // namespace

namespace {

// Before either road reads anything.
void checkSize(std::string_view text, const LoadLimits& limits, std::size_t firstLine) {
    if (text.size() > limits.maxBytes) {
        auto [line, column] = positionOf(text, limits.maxBytes, firstLine);
        throw YamlError::tooLarge(limits.maxBytes, line, column);
    }
}

}  // namespace

NodePtr YamlLoader::load(std::string_view text) const {
    checkSize(text, limits_, firstLine_);
    if (std::optional<NodePtr> simple = loadSimpleYaml(text, limits_, firstLine_)) return std::move(*simple);
    return Builder(limits_, text, firstLine_).run();
}

NodePtr YamlLoader::loadWithLibyaml(std::string_view text) const {
    checkSize(text, limits_, firstLine_);
    return Builder(limits_, text, firstLine_).run();
}

}  // namespace velto::yaml
