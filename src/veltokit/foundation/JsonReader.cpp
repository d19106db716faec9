// The JSON reader: one pass over the text, no recursion, and no text kept but the string the
// events ask for. Its errors read as those of the JSON library before it ("parse error at
// line 1, column 5: syntax error while parsing value - invalid literal; last read: 'tru'"),
// which stored files, logs and people may know, with the text they quote cut short.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "veltokit/foundation/Json.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/foundation/Words.hpp"

namespace velto::json {

namespace {

enum class Token {
    beginArray,
    endArray,
    beginObject,
    endObject,
    nameSeparator,
    valueSeparator,
    string,
    number,
    literalTrue,
    literalFalse,
    literalNull,
    endOfInput,
    error,
};

const char* tokenName(Token token) {
    switch (token) {
        case Token::beginArray: return "'['";
        case Token::endArray: return "']'";
        case Token::beginObject: return "'{'";
        case Token::endObject: return "'}'";
        case Token::nameSeparator: return "':'";
        case Token::valueSeparator: return "','";
        case Token::string: return "string literal";
        case Token::number: return "number literal";
        case Token::literalTrue: return "true literal";
        case Token::literalFalse: return "false literal";
        case Token::literalNull: return "null literal";
        case Token::endOfInput: return "end of input";
        case Token::error: return "<parse error>";
    }
    return "unknown token";
}

// What a message expects instead of the token met.
enum class Expected { nothing, literalOrValue, string, nameSeparator, endArray, endObject, endOfInput };

const char* expectedName(Expected expected) {
    switch (expected) {
        case Expected::nothing: return "";
        case Expected::literalOrValue: return "'[', '{', or a literal";
        case Expected::string: return tokenName(Token::string);
        case Expected::nameSeparator: return tokenName(Token::nameSeparator);
        case Expected::endArray: return tokenName(Token::endArray);
        case Expected::endObject: return tokenName(Token::endObject);
        case Expected::endOfInput: return tokenName(Token::endOfInput);
    }
    return "";
}

constexpr const char* controlNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                          "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                          "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                          "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Where a message says the reader stood: the bytes it had read, and whether it had also
// met the end of the text (which counts as one more column).
struct Stop {
    std::size_t end = 0;
    bool pastEnd = false;
    // After a number at the end of a line the library before counted column 0: it had read
    // the line break after the number and put it back.
    bool lineBreakPutBack = false;
};

// The text a message quotes: its end (where the reader stopped, what a person looks for),
// cut short as every echo of outside text is, control characters shown as <U+XXXX>. Nothing
// when it is not UTF-8: a message is always valid text.
std::optional<std::string> quotable(std::string_view raw) {
    const std::string kept = text::abbreviatedEnd(raw);
    if (!text::isValidUtf8(kept)) return std::nullopt;
    std::string result;
    for (const char c : kept) {
        if (static_cast<unsigned char>(c) <= 0x1F) {
            char escaped[9];
            std::snprintf(escaped, sizeof escaped, "<U+%.4X>", static_cast<unsigned>(static_cast<unsigned char>(c)));
            result += escaped;
        } else {
            result.push_back(c);
        }
    }
    return result;
}

class Reader {
public:
    Reader(std::string_view text, Events& events, bool whole = true) : text_(text), events_(events), whole_(whole) {}

    // Reads the text, or only its first value when not `whole`; returns where reading ended.
    std::size_t run() {
        try {
            document();
            return pos_;
        } catch (const detail::NestingTooDeep&) {
            fail("parse error at " + where(stop_) + ": syntax error while parsing value - nested more than " +
                 std::to_string(maxDepth) + " levels deep");
        }
    }

private:
    // --- The grammar, as a loop over a stack of the containers open -------------------------

    void document() {
        // A UTF-8 byte order mark at the start is read past.
        if (!text_.empty() && static_cast<unsigned char>(text_[0]) == 0xEF) {
            if (text_.size() < 2 || static_cast<unsigned char>(text_[1]) != 0xBB) {
                lexError("invalid BOM; must be 0xEF 0xBB 0xBF if given", stopAt(1));
            } else if (text_.size() < 3 || static_cast<unsigned char>(text_[2]) != 0xBF) {
                lexError("invalid BOM; must be 0xEF 0xBB 0xBF if given", stopAt(2));
            } else {
                pos_ = 3;
            }
            if (token_ == Token::error) syntaxError("value", Expected::nothing);
        }
        std::vector<bool> inArray;  // one for each container open: an array, or an object
        scan(events_.wants(false));
        for (;;) {
            bool valueDone = true;
            switch (token_) {
                case Token::beginObject:
                    if (!events_.startObject()) return;
                    scan(events_.wants(true));
                    if (token_ == Token::endObject) {
                        if (!events_.endObject()) return;
                        break;
                    }
                    if (token_ != Token::string) syntaxError("object key", Expected::string);
                    if (!events_.key(string_)) return;
                    scan(false);
                    if (token_ != Token::nameSeparator) syntaxError("object separator", Expected::nameSeparator);
                    inArray.push_back(false);
                    scan(events_.wants(false));
                    valueDone = false;
                    break;
                case Token::beginArray:
                    if (!events_.startArray()) return;
                    scan(events_.wants(false));
                    if (token_ == Token::endArray) {
                        if (!events_.endArray()) return;
                        break;
                    }
                    inArray.push_back(true);
                    valueDone = false;
                    break;
                case Token::number:
                    if (!number()) return;
                    break;
                case Token::literalTrue:
                    if (!events_.boolean(true)) return;
                    break;
                case Token::literalFalse:
                    if (!events_.boolean(false)) return;
                    break;
                case Token::literalNull:
                    if (!events_.null()) return;
                    break;
                case Token::string:
                    if (!events_.string(string_)) return;
                    break;
                case Token::error: syntaxError("value", Expected::nothing);
                default: syntaxError("value", Expected::literalOrValue);
            }
            if (!valueDone) continue;
            // A value is complete: what follows it depends on where it stands.
            for (;;) {
                if (inArray.empty()) {
                    if (!whole_) return;
                    scan(false);
                    if (token_ != Token::endOfInput) syntaxError("value", Expected::endOfInput);
                    return;
                }
                if (inArray.back()) {
                    scan(false);
                    if (token_ == Token::valueSeparator) {
                        scan(events_.wants(false));
                        break;
                    }
                    if (token_ != Token::endArray) syntaxError("array", Expected::endArray);
                    if (!events_.endArray()) return;
                    inArray.pop_back();
                    continue;
                }
                scan(false);
                if (token_ == Token::valueSeparator) {
                    scan(events_.wants(true));
                    if (token_ != Token::string) syntaxError("object key", Expected::string);
                    if (!events_.key(string_)) return;
                    scan(false);
                    if (token_ != Token::nameSeparator) syntaxError("object separator", Expected::nameSeparator);
                    scan(events_.wants(false));
                    break;
                }
                if (token_ != Token::endObject) syntaxError("object", Expected::endObject);
                if (!events_.endObject()) return;
                inArray.pop_back();
            }
        }
    }

    // The number token just read, told as an integer when it is one within 64 bits (signed,
    // or unsigned beyond), else as a double. One too large for a double is an error.
    bool number() {
        const char* first = text_.data() + tokenStart_;
        const char* last = text_.data() + end_;
        if (!numberIsFloat_) {
            if (*first == '-') {
                std::int64_t value = 0;
                const auto r = std::from_chars(first, last, value);
                if (r.ec == std::errc() && r.ptr == last) return events_.integer(value);
            } else {
                std::uint64_t value = 0;
                const auto r = std::from_chars(first, last, value);
                if (r.ec == std::errc() && r.ptr == last) {
                    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                        return events_.integer(static_cast<std::int64_t>(value));
                    }
                    return events_.number(static_cast<double>(value));
                }
            }
        }
        double value = 0;
        const auto r = std::from_chars(first, last, value);
        if (r.ec == std::errc::result_out_of_range) {
            if (overflows()) {
                const auto quoted = quotable(std::string_view(first, static_cast<std::size_t>(last - first)));
                fail("number overflow parsing '" + quoted.value_or("") + "'");
            }
            value = *first == '-' ? -0.0 : 0.0;
        }
        return events_.number(value);
    }

    // For a number out of a double's range: whether it is too large (not too small), from the
    // place of its first significant digit.
    bool overflows() const {
        std::size_t at = tokenStart_;
        if (text_[at] == '-') ++at;
        // The power of ten of the first significant digit, before the exponent.
        long long magnitude = 0;
        bool found = false;
        long long integerDigits = 0;
        while (at < end_ && isDigit(text_[at])) {
            if (found || text_[at] != '0') {
                found = true;
                ++integerDigits;
            }
            ++at;
        }
        if (found) {
            magnitude = integerDigits;
        } else if (at < end_ && text_[at] == '.') {
            ++at;
            long long zeros = 0;
            while (at < end_ && text_[at] == '0') {
                ++zeros;
                ++at;
            }
            magnitude = -zeros;
        }
        while (at < end_ && text_[at] != 'e' && text_[at] != 'E') ++at;
        long long exponent = 0;
        if (at < end_) {
            ++at;
            bool negative = false;
            if (text_[at] == '+' || text_[at] == '-') negative = text_[at++] == '-';
            while (at < end_) {
                // Far past any double's range either way: more digits change nothing.
                if (exponent < 1'000'000'000'000LL) exponent = exponent * 10 + (text_[at] - '0');
                ++at;
            }
            if (negative) exponent = -exponent;
        }
        return magnitude + exponent > 0;
    }

    // --- Errors -----------------------------------------------------------------------------

    [[noreturn]] void fail(const std::string& detail) { throw DecodeError::dataCorrupted({}, detail); }

    // "line 2, column 5", counted as the library before counted: bytes since the last line
    // break, the end of the text as one more.
    std::string where(Stop stop) const {
        std::size_t lines = 0;
        std::size_t lineStart = 0;
        for (std::size_t at = 0; at < stop.end; ++at) {
            if (text_[at] == '\n') {
                ++lines;
                lineStart = at + 1;
            }
        }
        const std::size_t column = stop.lineBreakPutBack ? 0 : stop.end - lineStart + (stop.pastEnd ? 1 : 0);
        return "line " + std::to_string(lines + 1) + ", column " + std::to_string(column);
    }

    [[noreturn]] void syntaxError(const char* context, Expected expected) {
        std::string message = "parse error at " + where(stop_) + ": syntax error while parsing " + context + " - ";
        if (token_ == Token::error) {
            message += lexMessage_;
            // What the reader had read of the token where it failed; when that is not UTF-8,
            // the message ends with the lexical error.
            const auto quoted = quotable(text_.substr(lastRead_, stop_.end - lastRead_));
            if (!quoted) fail(message);
            message += "; last read: '" + *quoted + "'";
        } else {
            message += std::string("unexpected ") + tokenName(token_);
        }
        if (expected != Expected::nothing) message += std::string("; expected ") + expectedName(expected);
        fail(message);
    }

    Stop stopAt(std::size_t offending) const {
        if (offending >= text_.size()) return Stop{text_.size(), true};
        return Stop{offending + 1, false};
    }

    void lexError(std::string message, Stop stop) {
        token_ = Token::error;
        lexMessage_ = std::move(message);
        stop_ = stop;
    }

    // --- Tokens -----------------------------------------------------------------------------

    // Reads the next token; a string's text goes to string_ only when `decode`.
    void scan(bool decode) {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
        if (pos_ == text_.size()) {
            token_ = Token::endOfInput;
            stop_ = Stop{pos_, true};
            return;
        }
        tokenStart_ = pos_;
        const char c = text_[pos_];
        switch (c) {
            case '[': structural(Token::beginArray); return;
            case ']': structural(Token::endArray); return;
            case '{': structural(Token::beginObject); return;
            case '}': structural(Token::endObject); return;
            case ':': structural(Token::nameSeparator); return;
            case ',': structural(Token::valueSeparator); return;
            case 't': literal("true", Token::literalTrue); return;
            case 'f': literal("false", Token::literalFalse); return;
            case 'n': literal("null", Token::literalNull); return;
            case '"': string(decode); return;
            case '\0':
                // A NUL byte ends the text, as it did for the library before.
                token_ = Token::endOfInput;
                stop_ = Stop{++pos_, false};
                return;
            default:
                if (c == '-' || isDigit(c)) {
                    scanNumber();
                    return;
                }
                lexError("invalid literal", stopAt(pos_));
        }
    }

    void structural(Token token) {
        token_ = token;
        stop_ = Stop{++pos_, false};
    }

    void literal(std::string_view word, Token token) {
        for (std::size_t i = 1; i < word.size(); ++i) {
            if (pos_ + i >= text_.size() || text_[pos_ + i] != word[i]) {
                lexError("invalid literal", stopAt(pos_ + i));
                return;
            }
        }
        pos_ += word.size();
        token_ = token;
        stop_ = Stop{pos_, false};
    }

    void scanNumber() {
        lastRead_ = pos_;
        numberIsFloat_ = false;
        std::size_t at = pos_;
        const auto digitAt = [&](std::size_t i) { return i < text_.size() && isDigit(text_[i]); };
        if (text_[at] == '-') {
            ++at;
            if (!digitAt(at)) return lexError("invalid number; expected digit after '-'", stopAt(at));
        }
        if (text_[at] == '0') {
            ++at;
        } else {
            while (digitAt(at)) ++at;
        }
        if (at < text_.size() && text_[at] == '.') {
            numberIsFloat_ = true;
            ++at;
            if (!digitAt(at)) return lexError("invalid number; expected digit after '.'", stopAt(at));
            while (digitAt(at)) ++at;
        }
        if (at < text_.size() && (text_[at] == 'e' || text_[at] == 'E')) {
            numberIsFloat_ = true;
            ++at;
            if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) {
                ++at;
                if (!digitAt(at)) return lexError("invalid number; expected digit after exponent sign", stopAt(at));
            } else if (!digitAt(at)) {
                return lexError("invalid number; expected '+', '-', or digit after exponent", stopAt(at));
            }
            while (digitAt(at)) ++at;
        }
        pos_ = at;
        end_ = at;
        token_ = Token::number;
        stop_ = Stop{at, false, at < text_.size() && text_[at] == '\n'};
    }

    // Checks the string at pos_ and, when `decode`, puts its text in string_.
    void string(bool decode) {
        lastRead_ = pos_;
        const std::size_t start = pos_ + 1;
        std::size_t at = start;
        bool escaped = false;
        for (;;) {
            // Bytes that stand for themselves, eight at a time while they last.
            while (at + 8 <= text_.size()) {
                const std::uint64_t word = words::load(text_.data() + at);
                if (words::hasByteBelow(word, 0x20) || words::hasByte(word, '"') || words::hasByte(word, '\\') ||
                    words::hasHighBit(word)) {
                    break;
                }
                at += 8;
            }
            if (at >= text_.size()) return lexError("invalid string: missing closing quote", stopAt(at));
            const auto c = static_cast<unsigned char>(text_[at]);
            if (c == '"') break;
            if (c == '\\') {
                escaped = true;
                if (!escape(at)) return;
                continue;
            }
            if (c < 0x20) {
                const char* shortForm = c == 0x08   ? " or \\b"
                                        : c == 0x09 ? " or \\t"
                                        : c == 0x0A ? " or \\n"
                                        : c == 0x0C ? " or \\f"
                                        : c == 0x0D ? " or \\r"
                                                    : "";
                char message[96];
                std::snprintf(message, sizeof message,
                              "invalid string: control character U+%.4X (%s) must be escaped to \\u%.4X%s",
                              static_cast<unsigned>(c), controlNames[c], static_cast<unsigned>(c), shortForm);
                return lexError(message, stopAt(at));
            }
            if (c < 0x80) {
                ++at;
                continue;
            }
            if (!utf8(at)) return;
        }
        pos_ = at + 1;
        token_ = Token::string;
        stop_ = Stop{pos_, false};
        string_.clear();
        if (!decode) return;
        const std::string_view raw = text_.substr(start, at - start);
        if (!escaped) {
            string_.assign(raw);
            return;
        }
        // The decoded text is never longer than the raw one: room once, no growing.
        std::string decoded;
        decoded.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size();) {
            if (raw[i] != '\\') {
                const std::size_t next = raw.find('\\', i);
                const std::size_t runEnd = next == std::string_view::npos ? raw.size() : next;
                decoded.append(raw.substr(i, runEnd - i));
                i = runEnd;
                continue;
            }
            const char e = raw[i + 1];
            i += 2;
            switch (e) {
                case 'b': decoded.push_back('\b'); break;
                case 'f': decoded.push_back('\f'); break;
                case 'n': decoded.push_back('\n'); break;
                case 'r': decoded.push_back('\r'); break;
                case 't': decoded.push_back('\t'); break;
                case 'u': {
                    char32_t cp = hex4(raw, i);
                    i += 4;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        const char32_t low = hex4(raw, i + 2);
                        i += 6;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    text::appendUtf8(decoded, cp);
                    break;
                }
                default: decoded.push_back(e);  // '"', '\\' or '/'
            }
        }
        string_ = std::move(decoded);
    }

    static char32_t hex4(std::string_view raw, std::size_t at) {
        char32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = (value << 4) | static_cast<char32_t>(hexValue(raw[at + i]));
        return value;
    }

    // Checks the escape at `at` (a backslash) and moves past it; false after an error.
    bool escape(std::size_t& at) {
        const std::size_t e = at + 1;
        if (e >= text_.size()) {
            lexError("invalid string: forbidden character after backslash", stopAt(e));
            return false;
        }
        switch (text_[e]) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't': at = e + 1; return true;
            case 'u': break;
            default: lexError("invalid string: forbidden character after backslash", stopAt(e)); return false;
        }
        std::size_t next = e + 1;
        const int cp = codeUnit(next);
        if (cp < 0) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            lexError("invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF", stopAt(next - 1));
            return false;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            const char* mustFollow = "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF";
            if (next >= text_.size() || text_[next] != '\\') {
                lexError(mustFollow, stopAt(next));
                return false;
            }
            if (next + 1 >= text_.size() || text_[next + 1] != 'u') {
                lexError(mustFollow, stopAt(next + 1));
                return false;
            }
            next += 2;
            const int low = codeUnit(next);
            if (low < 0) return false;
            if (low < 0xDC00 || low > 0xDFFF) {
                lexError(mustFollow, stopAt(next - 1));
                return false;
            }
        }
        at = next;
        return true;
    }

    // The four hex digits at `at`, moving past them; -1 after an error.
    int codeUnit(std::size_t& at) {
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = at < text_.size() ? hexValue(text_[at]) : -1;
            if (digit < 0) {
                lexError("invalid string: '\\u' must be followed by 4 hex digits", stopAt(at));
                return -1;
            }
            value = (value << 4) | digit;
            ++at;
        }
        return value;
    }

    // Checks the UTF-8 sequence at `at` (its first byte is not ASCII) and moves past it;
    // false after an error.
    bool utf8(std::size_t& at) {
        const auto lead = static_cast<unsigned char>(text_[at]);
        unsigned char low2 = 0x80;
        unsigned char high2 = 0xBF;
        int length = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low2 = 0xA0;
            if (lead == 0xED) high2 = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low2 = 0x90;
            if (lead == 0xF4) high2 = 0x8F;
        } else {
            lexError("invalid string: ill-formed UTF-8 byte", stopAt(at));
            return false;
        }
        for (int i = 1; i < length; ++i) {
            const std::size_t b = at + static_cast<std::size_t>(i);
            const unsigned char low = i == 1 ? low2 : 0x80;
            const unsigned char high = i == 1 ? high2 : 0xBF;
            if (b >= text_.size() || static_cast<unsigned char>(text_[b]) < low ||
                static_cast<unsigned char>(text_[b]) > high) {
                lexError("invalid string: ill-formed UTF-8 byte", stopAt(b));
                return false;
            }
        }
        at += static_cast<std::size_t>(length);
        return true;
    }

    std::string_view text_;
    Events& events_;
    bool whole_;
    std::size_t pos_ = 0;
    Token token_ = Token::endOfInput;
    std::size_t tokenStart_ = 0;
    std::size_t end_ = 0;        // the end of the number just read
    bool numberIsFloat_ = false;
    Stop stop_;                  // where the reader stood after the token
    std::size_t lastRead_ = 0;   // where the text a lexical error quotes starts
    std::string lexMessage_;
    std::string string_;
};

}  // namespace

void read(std::string_view text, Events& events) { Reader(text, events).run(); }

std::size_t readValue(std::string_view text, Events& events) { return Reader(text, events, false).run(); }

}  // namespace velto::json
