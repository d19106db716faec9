/*
 * Reads the string values of an XML property list's top-level dictionary with a small recursive
 * reader. The reader builds a tree of elements and throws Malformed at the first thing it does not
 * accept. parsePropertyListStrings checks UTF-8, turns the whole text into one root Element, then
 * walks the dictionary's children in key–value pairs. readPropertyListStrings only adds reading
 * the file. Every failure, whether thrown by the reader or found in the tree's shape, ends as an
 * absent result rather than an exception.
 */
#include "veltokit/diagnostics/PropertyList.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto {

namespace {

// One parsed element. Attributes are not kept, and its text also gathers the white space between
// child elements, so a key's text is exactly what lies between its tags.
struct Element {
    std::string name;
    std::string text;  // character data directly inside, entities decoded
    std::vector<Element> children;
};

// Thrown by every check in XmlReader and caught only in parsePropertyListStrings, which turns it
// into an absent result.
struct Malformed {};

// A small XML reader: elements, attributes (skipped), character data, entities, CDATA,
// comments, processing instructions and a DOCTYPE without internal subset.
class XmlReader {
public:
    explicit XmlReader(std::string_view xml) : xml_(xml) {}

    Element document() {
        skipMisc();
        if (!startsWith("<")) throw Malformed{};
        Element root = element(0);
        skipMisc();
        if (pos_ != xml_.size()) throw Malformed{};
        return root;
    }

private:
    // The root is depth 0 and element() refuses any depth above this, so at most 65 levels of
    // nesting are read and the recursion stays bounded.
    static constexpr int kMaxDepth = 64;

    bool startsWith(std::string_view s) const { return xml_.substr(pos_, s.size()) == s; }

    void skipPast(std::string_view terminator) {
        const std::size_t found = xml_.find(terminator, pos_);
        if (found == std::string_view::npos) throw Malformed{};
        pos_ = found + terminator.size();
    }

    void skipSpace() {
        while (pos_ < xml_.size() && (xml_[pos_] == ' ' || xml_[pos_] == '\t' || xml_[pos_] == '\n' || xml_[pos_] == '\r')) {
            ++pos_;
        }
    }

    // White space, comments, processing instructions and the document type outside elements.
    void skipMisc() {
        for (;;) {
            skipSpace();
            if (startsWith("<?")) {
                skipPast("?>");
            } else if (startsWith("<!--")) {
                skipPast("-->");
            } else if (startsWith("<!DOCTYPE")) {
                // Only a DOCTYPE without an internal subset is accepted: it ends at the first '>',
                // and a '[' before that throws rather than being skipped.
                const std::size_t end = xml_.find('>', pos_);
                if (end == std::string_view::npos || xml_.substr(pos_, end - pos_).find('[') != std::string_view::npos) {
                    throw Malformed{};
                }
                pos_ = end + 1;
            } else {
                return;
            }
        }
    }

    static bool isNameChar(char c) {
        return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '>' && c != '/' && c != '<' && c != '=';
    }

    // An empty run of name characters throws, so a '<' followed by space or '>' is malformed.
    std::string name() {
        const std::size_t start = pos_;
        while (pos_ < xml_.size() && isNameChar(xml_[pos_])) ++pos_;
        if (pos_ == start) throw Malformed{};
        return std::string(xml_.substr(start, pos_ - start));
    }

    // Skips attributes; true when the tag closes itself ("/>").
    bool restOfStartTag() {
        for (;;) {
            skipSpace();
            if (startsWith("/>")) {
                pos_ += 2;
                return true;
            }
            if (startsWith(">")) {
                ++pos_;
                return false;
            }
            // An attribute is a name, '=', then a single- or double-quoted value that runs to the
            // next same quote; the value is dropped undecoded.
            name();
            skipSpace();
            if (!startsWith("=")) throw Malformed{};
            ++pos_;
            skipSpace();
            if (pos_ >= xml_.size() || (xml_[pos_] != '"' && xml_[pos_] != '\'')) throw Malformed{};
            const char quote = xml_[pos_++];
            const std::size_t end = xml_.find(quote, pos_);
            if (end == std::string_view::npos) throw Malformed{};
            pos_ = end + 1;
        }
    }

    // Called with pos_ on '&'. The body lies between it and the next ';', which must be at most 12
    // characters ahead. For example, "&#x41;" gives the body "#x41", hex digits "41", value 65,
    // and appends 'A' as UTF-8. Only a lowercase 'x' marks hex.
    void entity(std::string& out) {
        const std::size_t end = xml_.find(';', pos_);
        if (end == std::string_view::npos || end - pos_ > 12) throw Malformed{};
        const std::string_view body = xml_.substr(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        if (body == "amp") out += '&';
        else if (body == "lt") out += '<';
        else if (body == "gt") out += '>';
        else if (body == "quot") out += '"';
        else if (body == "apos") out += '\'';
        else if (body.size() > 1 && body[0] == '#') {
            const bool hex = body[1] == 'x';
            const std::string_view digits = body.substr(hex ? 2 : 1);
            if (digits.empty()) throw Malformed{};
            std::uint32_t value = 0;
            for (char c : digits) {
                int digit;
                if (c >= '0' && c <= '9') digit = c - '0';
                else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
                else throw Malformed{};
                value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
                // Checked after each digit, so the value is at most 0x10FFFF before the next
                // multiply and the 32-bit sum cannot overflow.
                if (value > 0x10FFFF) throw Malformed{};
            }
            // Zero and UTF-16 surrogate code points are refused, so every decoded reference is a
            // valid Unicode scalar.
            if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) throw Malformed{};
            text::appendUtf8(out, static_cast<char32_t>(value));
        } else {
            throw Malformed{};
        }
    }

    // Called with pos_ on '<'. Text, entities, CDATA, comments and children are read until the
    // matching end tag; reaching the end of input first throws.
    Element element(int depth) {
        if (depth > kMaxDepth) throw Malformed{};
        ++pos_;  // "<"
        Element result;
        result.name = name();
        // A self-closing tag yields an element with no text and no children.
        if (restOfStartTag()) return result;
        for (;;) {
            if (pos_ >= xml_.size()) throw Malformed{};
            if (startsWith("</")) {
                pos_ += 2;
                if (name() != result.name) throw Malformed{};
                skipSpace();
                if (!startsWith(">")) throw Malformed{};
                ++pos_;
                return result;
            }
            if (startsWith("<!--")) {
                skipPast("-->");
            } else if (startsWith("<![CDATA[")) {
                // 9 is the length of "<![CDATA[". After skipPast, pos_ is past "]]>", so 3 is
                // taken back off, and the text is kept raw with no entity decoding.
                const std::size_t start = pos_ + 9;
                skipPast("]]>");
                result.text += xml_.substr(start, pos_ - 3 - start);
            } else if (startsWith("<?")) {
                skipPast("?>");
            } else if (startsWith("<")) {
                result.children.push_back(element(depth + 1));
            } else if (startsWith("&")) {
                entity(result.text);
            } else {
                // Any other byte, white space included, goes into the text one at a time.
                result.text += xml_[pos_++];
            }
        }
    }

    std::string_view xml_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::map<std::string, std::string>> parsePropertyListStrings(std::string_view xml) {
    if (!text::isValidUtf8(xml)) return std::nullopt;
    Element root;
    try {
        root = XmlReader(xml).document();
    } catch (const Malformed&) {
        return std::nullopt;
    }
    // Comments and white space inside <plist> leave no child, so its single child must be the dict
    // itself.
    if (root.name != "plist" || root.children.size() != 1 || root.children[0].name != "dict") return std::nullopt;
    const std::vector<Element>& items = root.children[0].children;
    // An odd count cannot pair each key with a value, so the whole list is refused.
    if (items.size() % 2 != 0) return std::nullopt;
    std::map<std::string, std::string> strings;
    for (std::size_t i = 0; i < items.size(); i += 2) {
        // Each even position must be a key. A value of any type other than string still takes its
        // place in the pair but is left out. A duplicate key keeps the last string given for it.
        if (items[i].name != "key") return std::nullopt;
        if (items[i + 1].name == "string") strings.insert_or_assign(items[i].text, items[i + 1].text);
    }
    return strings;
}

std::optional<std::map<std::string, std::string>> readPropertyListStrings(const std::filesystem::path& path) {
    try {
        // 16 << 20 is 16 MiB, the limit passed to the read. Anything the read throws becomes
        // absent, like malformed text.
        return parsePropertyListStrings(files::readTextFile(path, nullptr, std::size_t{16} << 20));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace velto
