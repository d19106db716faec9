#include "veltokit/indexing/PromptIndexCodec.hpp"

#include <charconv>
#include <cstdint>
#include <limits>

#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/foundation/ParallelFor.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::index_codec {

// ---------------------------------------------------------------------------
// Writing

namespace {

struct InvalidText {};

class Writer {
public:
    explicit Writer(json::Style style, std::size_t capacity) : pretty_(style == json::Style::pretty) {
        out_.reserve(capacity);
    }

    std::string take() { return std::move(out_); }

    // `entries` holds each entry's text, written by entry() at the depth of the array.
    void index(const PromptIndex& index, const std::vector<std::string>& entries) {
        open('{');
        key("generated_at", 1, true);
        string(formatIso8601(index.generatedAt));
        key("prompts", 1, false);
        if (index.prompts.empty()) {
            out_ += "[]";
        } else {
            open('[');
            for (std::size_t i = 0; i < index.prompts.size(); ++i) {
                if (i > 0) out_.push_back(',');
                newline(2);
                out_ += entries[i];
            }
            close(']', 1);
        }
        key("version", 1, false);
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, index.version);
        out_.append(buffer, result.ptr);
        close('}', 0);
    }

    // Keys in the order the general writer sorts them.
    void entry(const PromptIndexEntry& e) {
        open('{');
        bool first = true;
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

    void string(std::string_view s) {
        if (!text::isValidUtf8(s)) throw InvalidText{};
        json::appendQuoted(out_, s);
    }

    bool pretty_;
    std::string out_;
};

}  // namespace

std::optional<std::string> encode(const PromptIndex& index, json::Style style) {
    try {
        // Entries are written on every core when there are many, each into its own text;
        // a text that is not UTF-8 in any of them gives the general road the whole job.
        std::vector<std::string> entries(index.prompts.size());
        parallelFor(
            entries.size(),
            [&](std::size_t i) {
                Writer writer(style, 1024);
                writer.entry(index.prompts[i]);
                entries[i] = writer.take();
            },
            512);
        std::size_t size = 128;
        for (const std::string& entry : entries) size += entry.size() + 8;
        Writer writer(style, size);
        writer.index(index, entries);
        return writer.take();
    } catch (const InvalidText&) {
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------
// Reading

namespace {

struct NotPlain {};

[[noreturn]] void giveUp() { throw NotPlain{}; }

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    PromptIndex index() {
        PromptIndex result;
        bool generatedAt = false;
        bool prompts = false;
        bool version = false;
        expect('{');
        members([&](std::string_view key) {
            if (key == "generated_at") {
                once(generatedAt);
                result.generatedAt = date();
            } else if (key == "prompts") {
                once(prompts);
                expect('[');
                if (!consume(']')) {
                    do {
                        result.prompts.push_back(entry());
                    } while (consume(','));
                    expect(']');
                }
            } else if (key == "version") {
                once(version);
                result.version = integer();
            } else {
                giveUp();
            }
        });
        if (!generatedAt || !prompts || !version) giveUp();
        skipSpace();
        if (pos_ != text_.size()) giveUp();
        return result;
    }

private:
    PromptIndexEntry entry() {
        PromptIndexEntry e;
        unsigned seen = 0;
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
                const auto known = confidentialityFromRawValue(string());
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
                giveUp();
            }
        });
        // Every key but author, goal, tribe_id and updated_at is required.
        constexpr unsigned required = (1u << 1) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7) |
                                      (1u << 8) | (1u << 9) | (1u << 10);
        if ((seen & required) != required) giveUp();
        return e;
    }

    // "{" already read: key-value pairs up to "}".
    template <typename OnMember>
    void members(OnMember onMember) {
        if (consume('}')) return;
        do {
            skipSpace();
            const std::string key = string();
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
            items.push_back(string());
        } while (consume(','));
        expect(']');
        return items;
    }

    Instant date() {
        const auto parsed = parseInternetDateTime(string());
        if (!parsed) giveUp();
        return *parsed;
    }

    bool boolean() {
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
        const std::size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
        const std::size_t digits = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        if (pos_ == digits || (text_[digits] == '0' && pos_ - digits > 1)) giveUp();
        if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E')) giveUp();
        std::int64_t value = 0;
        const auto result = std::from_chars(text_.data() + start, text_.data() + pos_, value);
        if (result.ec != std::errc() || result.ptr != text_.data() + pos_) giveUp();
        return value;
    }

    std::string string() {
        if (pos_ >= text_.size() || text_[pos_] != '"') giveUp();
        ++pos_;
        std::string out;
        std::size_t copied = pos_;
        for (;;) {
            if (pos_ >= text_.size()) giveUp();
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') break;
            if (c < 0x20) giveUp();
            if (c != '\\') {
                ++pos_;
                continue;
            }
            out.append(text_.substr(copied, pos_ - copied));
            if (pos_ + 1 >= text_.size()) giveUp();
            const char escape = text_[pos_ + 1];
            pos_ += 2;
            switch (escape) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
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
                    text::appendUtf8(out, cp);
                    break;
                }
                default: giveUp();
            }
            copied = pos_;
        }
        out.append(text_.substr(copied, pos_ - copied));
        ++pos_;
        return out;
    }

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
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<PromptIndex> decode(std::string_view text) {
    // Text that is not UTF-8 is for the general reader to refuse with its own words.
    if (!text::isValidUtf8(text)) return std::nullopt;
    try {
        return Reader(text).index();
    } catch (const NotPlain&) {
        return std::nullopt;
    }
}

}  // namespace velto::index_codec
