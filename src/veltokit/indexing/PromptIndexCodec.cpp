/*
 * Reads and writes the workspace index's JSON text directly, without building general JSON values.
 * Writer appends to one reserved buffer and lays out commas, newlines and indentation itself, with
 * each entry's keys in a fixed order. encode, encodeEntry and assemble all drive the same Writer,
 * so their bytes agree. Reader is a cursor over the text that accepts only the plain form and
 * throws NotPlain at anything else, so decode and reencode return nothing and the caller falls
 * back to the general road. What the reader builds is charged against a MemoryCharge as it grows,
 * and reencode writes each entry as soon as it is read.
 */
#include "veltokit/indexing/PromptIndexCodec.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/foundation/Words.hpp"

namespace velto::index_codec {

// ---------------------------------------------------------------------------
// Writing

namespace {

// Thrown when a string to be written is not valid UTF-8; encode, encodeEntry and reencode catch it
// and return nothing.
struct InvalidText {};

// In pretty style each nesting level adds two spaces and a key is followed by " : "; in compact
// style there are no newlines or spaces. Depths follow the index's fixed shape: 1 for top-level
// keys, 2 for entries, 3 for entry members and 4 for items of a string array.
class Writer {
public:
    explicit Writer(json::Style style, std::size_t capacity) : pretty_(style == json::Style::pretty) {
        out_.reserve(capacity);
    }

    // Moves the buffer out, so it is called once, after everything is written.
    std::string take() { return std::move(out_); }

    // The index around its entries; entry(i) writes the i-th of `count` entries.
    template <class WriteEntry>
    void index(Instant generatedAt, std::int64_t version, std::size_t count, const WriteEntry& entry) {
        // The top-level keys come out as generated_at, prompts, version, the same order entry()
        // uses for its own keys.
        openIndex(generatedAt);
        for (std::size_t i = 0; i < count; ++i) {
            // Every entry but the first is preceded by a comma, then goes on its own line at depth
            // 2.
            nextEntry(i == 0);
            entry(i);
        }
        closeIndex(version, count > 0);
    }

    // The same in steps, for entries written as they come: openIndex, then nextEntry and
    // entry() for each, then closeIndex.
    void openIndex(Instant generatedAt) {
        open('{');
        // generated_at is always the first member, so it takes no comma.
        key("generated_at", 1, true);
        string(formatIso8601(generatedAt));
        key("prompts", 1, false);
        open('[');
    }

    void nextEntry(bool first) {
        if (!first) out_.push_back(',');
        newline(2);
    }

    // With entries, "]" goes on its own line at depth 1; with none it follows "[" directly, giving
    // "[]" as strings() does for an empty array.
    void closeIndex(std::int64_t version, bool anyEntry) {
        if (anyEntry) {
            close(']', 1);
        } else {
            out_.push_back(']');
        }
        key("version", 1, false);
        // Twenty-four bytes hold any int64 in decimal (at most 19 digits and a sign), so
        // result.ptr is used without checking result.ec.
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, version);
        out_.append(buffer, result.ptr);
        close('}', 0);
    }

    // Text already written by entry(), as it stands.
    void raw(std::string_view text) { out_ += text; }

    // Keys in the order the general writer sorts them.
    void entry(const PromptIndexEntry& e) {
        open('{');
        bool first = true;
        // `first` tracks whether a comma is needed: author is optional, so confidentiality may
        // open the object.
        auto member = [&](const char* name) {
            key(name, 3, first);
            first = false;
        };
        if (e.author) {
            member("author");
            string(*e.author);
        }
        member("confidentiality");
        string(rawValue(e.confidentiality));
        if (e.goal) {
            member("goal");
            string(*e.goal);
        }
        member("has_tests");
        out_ += e.hasTests ? "true" : "false";
        member("id");
        string(e.id);
        member("inputs");
        strings(e.inputs);
        member("path");
        string(e.path);
        member("pulse_mode");
        string(e.pulseMode);
        member("pulse_vibe");
        string(e.pulseVibe);
        member("tags");
        strings(e.tags);
        member("title");
        string(e.title);
        if (e.tribeId) {
            member("tribe_id");
            string(*e.tribeId);
        }
        if (e.updatedAt) {
            member("updated_at");
            string(formatIso8601(*e.updatedAt));
        }
        close('}', 2);
    }

private:
    // An empty array is "[]" on one line; otherwise each item is on its own line at depth 4 and
    // "]" at depth 3, the depth of the member that holds the array.
    void strings(const std::vector<std::string>& items) {
        if (items.empty()) {
            out_ += "[]";
            return;
        }
        open('[');
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0) out_.push_back(',');
            newline(4);
            string(items[i]);
        }
        close(']', 3);
    }

    void open(char bracket) { out_.push_back(bracket); }

    // The newline comes before the bracket, so a closing bracket sits at its parent's indentation.
    void close(char bracket, int depth) {
        newline(depth);
        out_.push_back(bracket);
    }

    void key(const char* name, int depth, bool first) {
        if (!first) out_.push_back(',');
        newline(depth);
        out_.push_back('"');
        out_ += name;
        out_ += pretty_ ? "\" : " : "\":";
    }

    void newline(int depth) {
        if (!pretty_) return;
        out_.push_back('\n');
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    // Every string is checked before quoting, so one invalid string aborts the whole write through
    // InvalidText.
    void string(std::string_view s) {
        if (!text::isValidUtf8(s)) throw InvalidText{};
        json::appendQuoted(out_, s);
    }

    bool pretty_;
    std::string out_;
};

// Only sizes the buffer reservation: 256 bytes for keys, punctuation and indentation, each
// string's length, and 12 per array item for quotes, comma and indentation. For example, five
// 10-byte strings and two 5-byte tags give 256 + 50 + 2 × 17 = 340. tribe_id and updated_at are
// not counted; an underestimate only makes the buffer grow.
std::size_t estimatedSize(const PromptIndexEntry& e) {
    std::size_t size = 256 + e.id.size() + e.title.size() + e.path.size() + e.pulseMode.size() + e.pulseVibe.size();
    if (e.goal) size += e.goal->size();
    if (e.author) size += e.author->size();
    for (const std::string& item : e.inputs) size += item.size() + 12;
    for (const std::string& item : e.tags) size += item.size() + 12;
    return size;
}

}  // namespace

std::optional<std::string> encode(const PromptIndex& index, json::Style style) {
    // One pass into one buffer: written in order, the entries need no text of their own,
    // and the buffer grows a few times at most.
    std::size_t size = 256;
    // 256 bytes cover the frame around the entries.
    for (const PromptIndexEntry& e : index.prompts) size += estimatedSize(e);
    try {
        Writer writer(style, size);
        writer.index(index.generatedAt, index.version, index.prompts.size(),
                     [&](std::size_t i) { writer.entry(index.prompts[i]); });
        return writer.take();
    } catch (const InvalidText&) {
        return std::nullopt;
    }
}

std::optional<std::string> encodeEntry(const PromptIndexEntry& entry, json::Style style) {
    try {
        // entry() begins with "{" and indents its members for depth 2, so an entry written here
        // and placed after the frame's newline matches what encode writes.
        Writer writer(style, estimatedSize(entry));
        writer.entry(entry);
        return writer.take();
    } catch (const InvalidText&) {
        return std::nullopt;
    }
}

std::vector<std::string_view> assemble(Instant generatedAt, std::int64_t version,
                                       const std::vector<std::string_view>& entries, json::Style style,
                                       std::string& frame) {
    // The frame is written once, with a mark where each entry goes; the pieces are cut
    // from it afterwards, when it no longer moves.
    constexpr char mark = '\0';  // never in JSON text
    // Each entry takes a few bytes of the frame: a comma, a newline and indentation.
    Writer writer(style, 256 + entries.size() * 8);
    writer.index(generatedAt, version, entries.size(), [&](std::size_t) { writer.raw(std::string_view(&mark, 1)); });
    // Views are cut only after the buffer has moved into `frame`; views into the writer's buffer
    // could dangle if it reallocated.
    frame = writer.take();
    std::vector<std::string_view> pieces;
    // Each entry contributes the frame text before it and the entry itself, and the tail after the
    // last entry adds one more. Two entries give five pieces.
    pieces.reserve(2 * entries.size() + 1);
    std::size_t from = 0;
    for (const std::string_view entry : entries) {
        // Searching from just past the previous mark finds the marks in entry order.
        const std::size_t at = frame.find(mark, from);
        pieces.push_back(std::string_view(frame).substr(from, at - from));
        pieces.push_back(entry);
        from = at + 1;
    }
    pieces.push_back(std::string_view(frame).substr(from));
    return pieces;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

struct NotPlain {};

// [[noreturn]] lets helpers that return values, such as boolean(), end in giveUp() without a
// return statement.
[[noreturn]] void giveUp() { throw NotPlain{}; }

// A cursor pos_ over text_: each reading helper leaves pos_ just past the value it read. Helpers
// that start with consume or expect skip leading whitespace themselves.
class Reader {
public:
    Reader(std::string_view text, const json::MemoryCharge& charge) : text_(text), growth_(charge) {}

    void grow(std::size_t bytes) { growth_.grow(bytes); }

    // Reads the whole index: `onDate` is given generated_at and `onEntry` each entry, as
    // soon as they are read. Returns the version.
    template <class OnDate, class OnEntry>
    std::int64_t index(const OnDate& onDate, const OnEntry& onEntry) {
        bool generatedAt = false;
        bool prompts = false;
        bool version = false;
        std::int64_t versionValue = 0;
        expect('{');
        // The callbacks run in the order the keys appear in the text, so onEntry can be called
        // before onDate when "prompts" precedes "generated_at".
        members([&](std::string_view key) {
            if (key == "generated_at") {
                once(generatedAt);
                onDate(date());
            } else if (key == "prompts") {
                once(prompts);
                expect('[');
                if (!consume(']')) {
                    do {
                        onEntry(entry());
                    } while (consume(','));
                    expect(']');
                }
            } else if (key == "version") {
                once(version);
                versionValue = integer();
            } else {
                skip();
            }
        });
        // All three keys are required, and once() refuses a second occurrence of any of them.
        if (!generatedAt || !prompts || !version) giveUp();
        skipSpace();
        // Whitespace may follow the closing brace, but nothing else may.
        if (pos_ != text_.size()) giveUp();
        return versionValue;
    }

private:
    PromptIndexEntry entry() {
        PromptIndexEntry e;
        unsigned seen = 0;
        // Each known key has its own bit in `seen`, and a second occurrence gives up: a second
        // "id" finds bit 4 (16) already set.
        auto mark = [&](unsigned bit) {
            if (seen & bit) giveUp();
            seen |= bit;
        };
        expect('{');
        members([&](std::string_view key) {
            if (key == "author") {
                mark(1u << 0);
                e.author = string();
            } else if (key == "confidentiality") {
                mark(1u << 1);
                // The storage only has to outlive the lookup of the raw value, which must be a
                // known confidentiality.
                std::string storage;
                const auto known = confidentialityFromRawValue(stringView(storage));
                if (!known) giveUp();
                e.confidentiality = *known;
            } else if (key == "goal") {
                mark(1u << 2);
                e.goal = string();
            } else if (key == "has_tests") {
                mark(1u << 3);
                e.hasTests = boolean();
            } else if (key == "id") {
                mark(1u << 4);
                e.id = string();
            } else if (key == "inputs") {
                mark(1u << 5);
                e.inputs = strings();
            } else if (key == "path") {
                mark(1u << 6);
                e.path = string();
            } else if (key == "pulse_mode") {
                mark(1u << 7);
                e.pulseMode = string();
            } else if (key == "pulse_vibe") {
                mark(1u << 8);
                e.pulseVibe = string();
            } else if (key == "tags") {
                mark(1u << 9);
                e.tags = strings();
            } else if (key == "title") {
                mark(1u << 10);
                e.title = string();
            } else if (key == "tribe_id") {
                mark(1u << 11);
                e.tribeId = string();
            } else if (key == "updated_at") {
                mark(1u << 12);
                e.updatedAt = date();
            } else {
                skip();
            }
        });
        // Every key but author, goal, tribe_id and updated_at is required.
        constexpr unsigned required = (1u << 1) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7) |
                                      (1u << 8) | (1u << 9) | (1u << 10);
        // For example, an entry without "tags" lacks bit 9 (512) and gives up.
        if ((seen & required) != required) giveUp();
        return e;
    }

    // "{" already read: key-value pairs up to "}".
    template <typename OnMember>
    void members(OnMember onMember) {
        // "{}" ends at once. Otherwise key, colon and value repeat while a comma follows, so a
        // trailing comma before "}" fails because the next key must be a string.
        if (consume('}')) return;
        do {
            skipSpace();
            std::string storage;
            // The key may point into `storage`, which lives until the end of this iteration, after
            // onMember is done with it.
            const std::string_view key = stringView(storage);
            expect(':');
            skipSpace();
            onMember(key);
        } while (consume(','));
        expect('}');
    }

    std::vector<std::string> strings() {
        std::vector<std::string> items;
        expect('[');
        if (consume(']')) return items;
        do {
            skipSpace();
            // Before a full vector grows, the reader charges the bytes a doubled vector would take
            // (at least one string). With 4 items at capacity 4, 8 × sizeof(std::string) is
            // charged.
            if (items.size() == items.capacity()) grow(std::max<std::size_t>(1, 2 * items.size()) * sizeof(std::string));
            items.push_back(string());
        } while (consume(','));
        expect(']');
        return items;
    }

    Instant date() {
        std::string storage;
        const auto parsed = parseInternetDateTime(stringView(storage));
        if (!parsed) giveUp();
        return *parsed;
    }

    bool boolean() {
        // substr near the end of the text yields a shorter view, so these comparisons never read
        // past the text.
        if (text_.substr(pos_, 4) == "true") {
            pos_ += 4;
            return true;
        }
        if (text_.substr(pos_, 5) == "false") {
            pos_ += 5;
            return false;
        }
        giveUp();
    }

    // A JSON integer within 64 bits; fractions and exponents are not plain.
    std::int64_t integer() {
        // The reader accepts an optional minus sign, then digits with no leading zero: "0" and
        // "-0" pass, "007" gives up. from_chars refuses values outside int64, so
        // "9223372036854775808" gives up.
        const std::size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
        const std::size_t digits = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        if (pos_ == digits || (text_[digits] == '0' && pos_ - digits > 1)) giveUp();
        // Numbers with a fraction or an exponent are left for the general road.
        if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E')) giveUp();
        std::int64_t value = 0;
        const auto result = std::from_chars(text_.data() + start, text_.data() + pos_, value);
        if (result.ec != std::errc() || result.ptr != text_.data() + pos_) giveUp();
        return value;
    }

    std::string string() {
        std::string storage;
        const std::string_view view = stringView(storage);
        // Only strings longer than 15 bytes are charged, at their length plus one.
        if (view.size() > 15) grow(view.size() + 1);
        // When escapes were decoded the view points into `storage`, which is then moved out rather
        // than copied.
        if (view.data() == storage.data()) return storage;
        return std::string(view);
    }

    // A member no decoder reads: checked as the general road would check it, and passed.
    void skip() {
        try {
            // pos_ advances by the length json::skipValue reports for the value at the read
            // position.
            pos_ += json::skipValue(text_.substr(pos_));
        } catch (const json::DecodeError&) {
            giveUp();  // for the general road to report
        }
    }

    // The string at the read position: a view into the text when it holds no escape (the
    // usual case), else its decoded form in `storage`.
    std::string_view stringView(std::string& storage) {
        if (pos_ >= text_.size() || text_[pos_] != '"') giveUp();
        const std::size_t start = ++pos_;
        skipPlain();
        if (pos_ >= text_.size()) giveUp();
        // Fast path: the closing quote follows the plain run, so the view points straight into the
        // text and pos_ moves past the quote.
        if (text_[pos_] == '"') return text_.substr(start, pos_++ - start);
        // An escape was met: the plain prefix is copied and the rest is decoded into storage.
        storage.assign(text_.substr(start, pos_ - start));
        for (;;) {
            if (pos_ >= text_.size()) giveUp();
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') break;
            // A raw control byte inside a string is not valid JSON.
            if (c < 0x20) giveUp();
            // c is a backslash: skipPlain stops only at '"', '\\' and control bytes.
            if (pos_ + 1 >= text_.size()) giveUp();
            const char escape = text_[pos_ + 1];
            pos_ += 2;
            switch (escape) {
                case '"': storage.push_back('"'); break;
                case '\\': storage.push_back('\\'); break;
                case '/': storage.push_back('/'); break;
                case 'b': storage.push_back('\b'); break;
                case 'f': storage.push_back('\f'); break;
                case 'n': storage.push_back('\n'); break;
                case 'r': storage.push_back('\r'); break;
                case 't': storage.push_back('\t'); break;
                case 'u': {
                    char32_t cp = hex4();
                    if (cp >= 0xDC00 && cp <= 0xDFFF) giveUp();
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (text_.substr(pos_, 2) != "\\u") giveUp();
                        pos_ += 2;
                        const char32_t low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF) giveUp();
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    text::appendUtf8(storage, cp);
                    break;
                }
                default: giveUp();
            }
            // After each escape, the plain run that follows is appended in one piece.
            const std::size_t run = pos_;
            skipPlain();
            storage.append(text_.substr(run, pos_ - run));
        }
        ++pos_;
        return storage;
    }

    // Moves past bytes that stand for themselves inside a string, eight at a time while
    // they last, up to the next '"', '\\' or control byte (or the end).
    void skipPlain() {
        // Whole eight-byte blocks are checked while they fit. A block holding a stop byte ends
        // this loop, and the byte loop below then finds the exact position and handles the last
        // few bytes.
        while (pos_ + 8 <= text_.size()) {
            const std::uint64_t word = words::load(text_.data() + pos_);
            if (words::hasByteBelow(word, 0x20) || words::hasByte(word, '"') || words::hasByte(word, '\\')) break;
            pos_ += 8;
        }
        while (pos_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++pos_;
        }
    }

    // Four hex digits in either case: "00e9" gives 0xE9.
    char32_t hex4() {
        if (pos_ + 4 > text_.size()) giveUp();
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= static_cast<char32_t>(c - 'A' + 10);
            else giveUp();
        }
        return value;
    }

    static void once(bool& seen) {
        if (seen) giveUp();
        seen = true;
    }

    void skipSpace() {
        // These are exactly the four whitespace bytes JSON allows.
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t')) {
            ++pos_;
        }
    }

    bool consume(char c) {
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    void expect(char c) {
        if (!consume(c)) giveUp();
    }

    std::string_view text_;
    json::ChargedGrowth growth_;
    std::size_t pos_ = 0;
};

}  // namespace

json::MemoryCharge readingCharge(std::size_t textSize) {
    // The same limit PromptIndex::maxBuilt sets, so the reader and PromptIndex::decode agree on
    // what counts as too much.
    return json::budgetCharge(PromptIndex::maxBuilt(textSize));
}

json::DecodeError damaged(const json::DecodeError& error) { return error.within(PromptIndex::damagedIndexMessage); }

std::optional<PromptIndex> decode(std::string_view text, const json::MemoryCharge& charge) {
    // Text that is not UTF-8 is for the general reader to refuse with its own words.
    if (!text::isValidUtf8(text)) return std::nullopt;
    try {
        // The date and the entries are filled in by the callbacks while reading; the version is
        // the reader's result.
        PromptIndex result;
        Reader reader(text, charge);
        result.version = reader.index([&](Instant date) { result.generatedAt = date; },
                                      [&](PromptIndexEntry&& entry) {
                                          std::vector<PromptIndexEntry>& prompts = result.prompts;
                                          // Entries are charged like strings() charges its items,
                                          // before a full vector would grow.
                                          if (prompts.size() == prompts.capacity()) {
                                              reader.grow(std::max<std::size_t>(1, 2 * prompts.size()) *
                                                          sizeof(PromptIndexEntry));
                                          }
                                          prompts.push_back(std::move(entry));
                                      });
        return result;
    } catch (const NotPlain&) {
        return std::nullopt;
    }
}

std::optional<std::string> reencode(std::string_view text, json::Style style, const json::MemoryCharge& charge,
                                    std::int64_t* version) {
    if (!text::isValidUtf8(text)) return std::nullopt;
    try {
        // Each entry is written as soon as it is read, and then dropped.
        Writer writer(style, text.size() + 256);
        bool opened = false;
        bool anyEntry = false;
        const std::int64_t read = Reader(text, charge).index(
            [&](Instant date) {
                writer.openIndex(date);
                opened = true;
            },
            [&](PromptIndexEntry&& entry) {
                if (!opened) giveUp();  // entries before the date: for the general road
                writer.nextEntry(!anyEntry);
                anyEntry = true;
                writer.entry(entry);
            });
        // version is written last, so it is always known by the time the index is closed, wherever
        // it appeared in the text.
        writer.closeIndex(read, anyEntry);
        if (version) *version = read;
        return writer.take();
    } catch (const NotPlain&) {
        return std::nullopt;
    } catch (const InvalidText&) {
        return std::nullopt;
    }
}

}  // namespace velto::index_codec
