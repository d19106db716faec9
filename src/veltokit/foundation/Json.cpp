/*
 * Writes Json values as text, describes the shape a document is expected to have, builds values
 * from reader events, and reads typed members with their paths for error messages. Writer walks a
 * value with its own stack of frames and escapes strings through appendQuoted. It stops with
 * TooLong once a byte limit is passed, and write, writeWithText and writeWithin each choose the
 * limit and any substituted member. parse hands a ShapedBuilder to read, which keeps only what a
 * Shape asks for and charges memory through ChargedGrowth. ObjectReader and the as* helpers treat
 * null members as absent and throw DecodeError with the path that failed.
 */
#include "veltokit/foundation/Json.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "veltokit/foundation/Numbers.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/foundation/Words.hpp"

namespace velto::json {

namespace {

// A path holds the names of a map's members, which come from outside: cut short.
std::string quotedPath(const std::string& path) { return "'" + text::abbreviated(path, 200) + "'"; }

std::string locationOf(const std::string& path) {
    // An empty path is the document's root.
    return path.empty() ? std::string("the top level") : quotedPath(path);
}

// Whether any of the eight bytes of `word` must be escaped: '"', '\\', '/' or a control
// character. Bytes at or above 0x80 never need escaping.
bool needsEscape(std::uint64_t word) {
    return words::hasByteBelow(word, 0x20) || words::hasByte(word, '"') || words::hasByte(word, '\\') ||
           words::hasByte(word, '/');
}

bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c == '/'; }

// How many bytes appendQuoted appends for `text`.
std::size_t quotedSize(std::string_view text) {
    std::size_t size = text.size() + 2;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        // The eight-byte test needs eight bytes left; the tail is checked a byte at a time.
        if (i + 8 <= n && !needsEscape(words::load(text.data() + i))) {
            i += 8;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i++]);
        if (!needsEscape(c)) continue;
        // "\u00XX" for a control character without a short form, else a backslash and one letter.
        const bool shortForm = c >= 0x20 || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t';
        size += shortForm ? 1 : 5;
    }
    return size;
}

// Writes a value in one loop over a stack of the containers open, so that no depth of the
// value takes the stack with it, and a limit on the text ends the writing as soon as it is
// passed.
class Writer {
public:
    // Thrown out of document() once the output passes limit_; only writeWithin catches it.
    struct TooLong {};

    Writer(Style style, std::size_t limit) : pretty_(style == Style::pretty), limit_(limit) {}

    // The top-level member `key` is written as `text`, whatever the value holds there.
    void writeAsText(std::string_view key, std::string_view text) {
        // Both are views, so the caller's key and text must outlive document(). The extra 4096
        // bytes leave room for the rest of the document.
        textKey_ = key;
        text_ = text;
        // The text's room made at once: grown as it is written, a buffer of megabytes would
        // be copied on the way, and be held twice while it moves.
        out_.reserve(quotedSize(text) + 4096);
    }

    // Moves the output out, leaving the writer's buffer empty.
    std::string take() { return std::move(out_); }

    // Each loop pass either writes one element or member of the top frame or closes it. open() may
    // grow stack_ and leave `frame` dangling, so a call to open is always the last use of `frame`
    // in a pass.
    void document(const Json& root) {
        if (!open(root)) scalar(root);
        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            // The depth before any child is pushed: elements of a top-level container are indented
            // by two spaces.
            const std::size_t depth = stack_.size();
            if (frame.value->is_array()) {
                const auto& elements = frame.value->get_ref<const Json::array_t&>();
                // close() pops this frame, so continue avoids touching it afterwards.
                if (frame.index == elements.size()) {
                    close(']');
                    continue;
                }
                if (frame.index > 0) out_.push_back(',');
                if (pretty_) newline(depth);
                // From here pathText includes this element's index.
                frame.started = true;
                const Json& element = elements[frame.index++];
                if (!open(element)) scalar(element);
            } else {
                const auto& members = frame.value->get_ref<const Json::object_t&>();
                if (frame.member == members.end()) {
                    close('}');
                    continue;
                }
                if (frame.started) out_.push_back(',');
                if (pretty_) newline(depth);
                const auto& [key, element] = *frame.member;
                frame.started = false;  // the key is not yet part of the path
                // With started false, the path names the object that holds the bad key, not the
                // key itself.
                if (!text::isValidUtf8(key)) throw EncodeError::invalidUtf8(pathText());
                appendQuoted(out_, key);
                out_ += pretty_ ? " : " : ":";
                // A view of the map's own key, which lives as long as the value being written.
                frame.key = key;
                frame.started = true;
                ++frame.member;
                // Only a member of a root object can be replaced, and its value is not looked at,
                // even when it is a container.
                if (textKey_ && depth == 1 && key == *textKey_) {
                    string(text_);
                } else if (!open(element)) {
                    scalar(element);
                }
            }
            // Checked after each step, so the output may pass the limit by at most what one step
            // wrote before writing stops.
            if (out_.size() > limit_) throw TooLong{};
        }
        // Covers a scalar root, for which the loop never runs.
        if (out_.size() > limit_) throw TooLong{};
    }

private:
    struct Frame {
        explicit Frame(const Json* v) : value(v) {}

        const Json* value;
        std::size_t index = 0;                    // arrays: the next element
        Json::object_t::const_iterator member{};  // objects: the next member
        std::string_view key;                     // objects: the member being written
        bool started = false;                     // a member or an element has been begun
    };

    // Begins a container: writes "[]" or "{}" for an empty one, else its bracket and takes it
    // on the stack. False for a scalar.
    bool open(const Json& v) {
        if (v.is_array()) {
            if (v.empty()) {
                out_ += "[]";
            } else {
                out_.push_back('[');
                stack_.emplace_back(&v);
            }
            return true;
        }
        if (v.is_object()) {
            if (v.empty()) {
                out_ += "{}";
            } else {
                out_.push_back('{');
                Frame frame(&v);
                // Keys of object_t are ordered bytewise, which for UTF-8 is code point order.
                frame.member = v.get_ref<const Json::object_t&>().begin();
                stack_.push_back(frame);
            }
            return true;
        }
        return false;
    }

    void close(char bracket) {
        // Popped before the newline, so the closing bracket is indented to the parent's depth: a
        // one-element array prints as [, a line with 1 indented two spaces, and ].
        stack_.pop_back();
        if (pretty_) newline(stack_.size());
        out_.push_back(bracket);
    }

    void scalar(const Json& v) {
        switch (v.type()) {
            case Json::value_t::null: out_ += "null"; break;
            case Json::value_t::boolean: out_ += v.get<bool>() ? "true" : "false"; break;
            case Json::value_t::number_integer: integer(v.get<std::int64_t>()); break;
            case Json::value_t::number_unsigned: integer(v.get<std::uint64_t>()); break;
            case Json::value_t::number_float: floating(v.get<double>()); break;
            case Json::value_t::string: string(v.get_ref<const std::string&>()); break;
            case Json::value_t::binary: throw std::logic_error("Binary values have no JSON text form");
            case Json::value_t::discarded: throw std::logic_error("A discarded value has no JSON text form");
            // Unreachable through document(), since open() takes every container first.
            default: throw std::logic_error("A container is not a scalar");
        }
    }

    // The coding path of the value being written, from the containers open.
    std::string pathText() const {
        // Appended in place, as pathAppending joins them: a copy per level would take the
        // square of the depth.
        std::string path;
        // Stops at the first frame that has not begun a child. With an object frame at key a and
        // an array frame at index 3, the path is a[2], because index is already past the element
        // being written.
        for (const Frame& frame : stack_) {
            if (!frame.started) break;
            if (frame.value->is_array()) {
                path += "[" + std::to_string(frame.index - 1) + "]";
            } else {
                if (!path.empty()) path.push_back('.');
                path += frame.key;
            }
        }
        return path;
    }

    template <typename Int>
    void integer(Int i) {
        // Enough for the 20 digits of the largest uint64 or a sign and 19 digits, so to_chars
        // cannot fail here.
        char buffer[32];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, i);
        out_.append(buffer, r.ptr);
    }

    void floating(double d) {
        if (!std::isfinite(d)) throw EncodeError::nonFiniteNumber(pathText());
        std::string t = formatDouble(d);
        // An integral double is written like an integer: 3.0 -> 3.
        if (t.size() > 2 && t.compare(t.size() - 2, 2, ".0") == 0) t.resize(t.size() - 2);
        out_ += t;
    }

    void string(std::string_view s) {
        if (!text::isValidUtf8(s)) throw EncodeError::invalidUtf8(pathText());
        appendQuoted(out_, s);
    }

    void newline(std::size_t depth) {
        out_.push_back('\n');
        // Two spaces per level.
        out_.append(depth * 2, ' ');
    }

    bool pretty_;
    std::size_t limit_;
    std::string out_;
    std::vector<Frame> stack_;
    std::optional<std::string_view> textKey_;
    std::string_view text_;
};

}  // namespace

EncodeError EncodeError::nonFiniteNumber(const std::string& path) {
    // The single value is the path.
    return {Kind::nonFiniteNumber, {path},
            "Cannot write a non-finite number as JSON at " + locationOf(path)};
}

EncodeError EncodeError::invalidUtf8(const std::string& path) {
    return {Kind::invalidUtf8, {path},
            "Cannot write text that is not valid UTF-8 as JSON at " + locationOf(path)};
}

void appendQuoted(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    // copied marks the start of the bytes not yet appended; each run of plain bytes is appended in
    // one piece when an escape or the end is reached.
    std::size_t copied = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    for (;;) {
        // Runs of bytes that stand for themselves are skipped eight at a time.
        while (i + 8 <= n && !needsEscape(words::load(text.data() + i))) i += 8;
        // Past a run of plain words, at most eight bytes are checked one by one. When all of them
        // are plain, the loop goes back to the word test.
        const std::size_t blockEnd = std::min(n, i + 8);
        while (i < blockEnd && !needsEscape(static_cast<unsigned char>(text[i]))) ++i;
        // Tested before blockEnd, since both are equal at the end of the text.
        if (i == n) break;
        if (i == blockEnd) continue;
        const auto c = static_cast<unsigned char>(text[i]);
        out.append(text.substr(copied, i - copied));
        // The escaped byte is consumed and is not copied.
        copied = ++i;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
        }
    }
    out.append(text.substr(copied));
    out.push_back('"');
}

std::string write(const Json& value, Style style) {
    // No output reaches this limit, so TooLong is never thrown here.
    Writer writer(style, std::numeric_limits<std::size_t>::max());
    writer.document(value);
    return writer.take();
}

std::string writeWithText(const Json& value, Style style, std::string_view key, std::string_view text) {
    Writer writer(style, std::numeric_limits<std::size_t>::max());
    writer.writeAsText(key, text);
    writer.document(value);
    return writer.take();
}

std::optional<std::string> writeWithin(const Json& value, Style style, std::size_t maxBytes) {
    // Gives no value when the text would be longer than maxBytes. An EncodeError still propagates.
    Writer writer(style, maxBytes);
    try {
        writer.document(value);
    } catch (const Writer::TooLong&) {
        return std::nullopt;
    }
    return writer.take();
}

DecodeError DecodeError::dataCorrupted(const std::string& path, const std::string& detail) {
    // The values are path and detail, in that order; whyInvalid reads the detail from the second
    // value.
    std::string message = "The given data was not valid JSON: " + detail;
    if (!path.empty()) message += " at " + quotedPath(path);
    return {Kind::dataCorrupted, {path, detail}, std::move(message)};
}

DecodeError DecodeError::keyNotFound(const std::string& path, const std::string& key) {
    return {Kind::keyNotFound, {path, key}, "Missing key '" + key + "' at " + locationOf(path)};
}

DecodeError DecodeError::typeMismatch(const std::string& path, const std::string& expected) {
    return {Kind::typeMismatch, {path, expected}, "Expected " + expected + " at " + locationOf(path)};
}

DecodeError DecodeError::unsupportedValueType(const std::string& path) {
    // Reported as a type mismatch, with a fixed detail.
    return {Kind::typeMismatch, {path, "Unsupported value type"}, "Unsupported value type at " + locationOf(path)};
}

DecodeError DecodeError::invalidRawValue(const std::string& path, std::string_view type, std::string_view raw) {
    return dataCorrupted(path,
                         "Cannot initialize " + std::string(type) + " from invalid String value '" + text::abbreviated(raw) + "'");
}

DecodeError DecodeError::tooLarge(const std::string& detail) {
    // Has no path, since the document as a whole is too large.
    return {Kind::tooLarge, {std::string(), detail}, "The document is too large: " + detail};
}

DecodeError DecodeError::versionMismatch(std::int64_t expected, std::int64_t got) {
    const std::string detail = "Version mismatch: expected " + std::to_string(expected) + ", got " + std::to_string(got);
    // Blames the member named version, and the message is the detail alone.
    return {Kind::dataCorrupted, {"version", detail}, detail};
}

DecodeError DecodeError::within(std::string_view what) const {
    // Keeps kind and values and puts `what` before the message.
    return {kind(), values(), std::string(what) + ": " + message()};
}

DecodeError DecodeError::withoutSecret(std::string_view secret) const {
    std::vector<std::string> redacted;
    // Each value and the message are passed through redactingSecretInQuote.
    for (const std::string& value : values()) redacted.push_back(text::redactingSecretInQuote(value, secret));
    return {kind(), std::move(redacted), text::redactingSecretInQuote(message(), secret)};
}

struct Shape::Node {
    enum class Kind { string, boolean, integer, number, object, map, array };
    Kind kind;
    std::vector<Member> members;     // object
    // Bit i stands for members[i], as built by Shape::object.
    std::uint32_t requiredMask = 0;  // object: a bit for each required member
    Shape inner;                     // map: each member's value; array: each element
};

namespace {

using ShapeKind = Shape::Node::Kind;

// A scalar has neither members nor an inner shape.
Shape::Node scalarNode(ShapeKind kind) { return Shape::Node{kind, {}, 0, {}}; }

}  // namespace

Shape Shape::string() {
    // Built once, with the thread-safe initialisation the language gives function statics; every
    // call shares the same node.
    static const auto node = std::make_shared<const Node>(scalarNode(ShapeKind::string));
    return Shape(node);
}

Shape Shape::boolean() {
    static const auto node = std::make_shared<const Node>(scalarNode(ShapeKind::boolean));
    return Shape(node);
}

Shape Shape::integer() {
    static const auto node = std::make_shared<const Node>(scalarNode(ShapeKind::integer));
    return Shape(node);
}

Shape Shape::number() {
    static const auto node = std::make_shared<const Node>(scalarNode(ShapeKind::number));
    return Shape(node);
}

Shape Shape::object(std::vector<Member> members) {
    // One bit for each member in what the parser tracks of an object.
    if (members.size() > 32) throw std::logic_error("A shape's object names at most 32 members");
    Node node{ShapeKind::object, std::move(members), 0, {}};
    for (std::size_t i = 0; i < node.members.size(); ++i) {
        // For required a, optional b and required c, the mask is binary 101.
        if (node.members[i].required) node.requiredMask |= std::uint32_t{1} << i;
    }
    return Shape(std::make_shared<const Node>(std::move(node)));
}

Shape Shape::map(Shape value) { return Shape(std::make_shared<const Node>(Node{ShapeKind::map, {}, 0, std::move(value)})); }

Shape Shape::array(Shape element) {
    return Shape(std::make_shared<const Node>(Node{ShapeKind::array, {}, 0, std::move(element)}));
}

Shape::Member Shape::required(std::string name, Shape shape) { return Member{std::move(name), std::move(shape), true}; }

Shape::Member Shape::optional(std::string name, Shape shape) { return Member{std::move(name), std::move(shape), false}; }

namespace {

// Builds a value from the reader's events, keeping only what the shape asks for.
class ShapedBuilder : public Events {
public:
    // Values are written through root_, so `root` must outlive the builder.
    ShapedBuilder(Json& root, const Shape::Node* shape, const MemoryCharge& charge)
        : root_(&root), rootShape_(shape), growth_(charge) {}

    bool wants(bool key) override {
        // Nothing is wanted inside a container that is read through. Keys are always wanted
        // elsewhere, and a string's text only where wanted() keeps it.
        if (skipDepth_ > 0) return false;
        if (key) return true;
        if (frames_.empty()) return wanted(rootShape_);
        const Frame& frame = frames_.back();
        // An array that has gone out of shape keeps no more elements.
        if (frame.value->is_array()) return !frame.outOfShape && wanted(innerOf(frame.shape));
        // A member that is read through has no slot.
        return frame.slot != nullptr && wanted(frame.slotShape);
    }

    bool null() override { return scalar(Json(nullptr)); }
    bool boolean(bool value) override { return scalar(Json(value)); }
    bool integer(std::int64_t value) override { return scalar(Json(value)); }
    bool number(double value) override { return scalar(Json(value)); }
    bool string(std::string& value) override { return scalar(Json(std::move(value))); }

    bool startObject() override { return start(Json::value_t::object); }
    bool startArray() override { return start(Json::value_t::array); }
    bool endObject() override { return end(); }
    bool endArray() override { return end(); }

    // Finds where the value of this key goes. For an object shape, names are matched in order, so
    // the first member with a repeated name wins and unknown names are read through. For a map,
    // every member takes the inner shape. For no shape, slotShape stays null and the value is
    // built whole.
    bool key(std::string& name) override {
        if (skipDepth_ > 0) return true;
        Frame& frame = frames_.back();
        frame.member = -1;
        frame.slotShape = nullptr;
        if (frame.shape != nullptr && frame.shape->kind == ShapeKind::object) {
            const std::vector<Shape::Member>& members = frame.shape->members;
            std::size_t i = 0;
            while (i < members.size() && members[i].name != name) ++i;
            if (i == members.size()) {
                frame.slot = nullptr;  // not asked for: read through
                return true;
            }
            frame.member = static_cast<int>(i);
            frame.slotShape = members[i].shape.node();
        } else if (frame.shape != nullptr) {
            frame.slotShape = frame.shape->inner.node();
        }
        grow(memberCost + heapOf(name));
        // A repeated key finds the member already made, so its later value replaces the earlier
        // one, and it is charged again.
        frame.slot = &(*frame.value)[std::move(name)];
        return true;
    }

private:
    // Roughly what the containers take for what they hold, beyond the text.
    static constexpr std::size_t memberCost = 96;
    // Rough costs charged through grow(); they are estimates, not measured sizes.
    static constexpr std::size_t elementCost = 2 * sizeof(Json);
    static constexpr std::size_t stringCost = sizeof(std::string) + 16;
    static constexpr std::size_t containerCost = 64;

    // null is kept apart from fits because a null object member counts as absent.
    enum class Status { fits, null, outOfShape };

    struct Frame {
        Json* value;
        const Shape::Node* shape;  // null: any value, built whole
        bool outOfShape = false;   // an array stops at its first element out of shape
        // Objects: where the value of the member just named goes (null: read through), its shape
        // and, for an object shape, which of its members it is.
        Json* slot = nullptr;
        const Shape::Node* slotShape = nullptr;
        int member = -1;
        std::uint32_t present = 0;
        std::uint32_t misshapen = 0;
    };

    struct Place {
        Json* slot;  // null: read through
        const Shape::Node* shape;
    };

    static const Shape::Node* innerOf(const Shape::Node* shape) {
        return shape != nullptr ? shape->inner.node() : nullptr;
    }

    // Whether a string in a place of this shape is kept with its text: one of another type is
    // kept as "".
    static bool wanted(const Shape::Node* shape) { return shape == nullptr || shape->kind == ShapeKind::string; }

    // Text longer than 15 bytes is charged with its terminator, so 16 characters cost 17; shorter
    // text is taken to fit inside the string object.
    static std::size_t heapOf(const std::string& text) { return text.size() > 15 ? text.size() + 1 : 0; }

    void grow(std::size_t bytes) { growth_.grow(bytes); }

    // Where the next value goes.
    Place next() {
        // The root goes straight into root_ with the root shape.
        if (frames_.empty()) return {root_, rootShape_};
        Frame& frame = frames_.back();
        // For an object, key() has already set the slot and its shape.
        if (!frame.value->is_array()) return {frame.slot, frame.slotShape};
        // Elements after the first misfit are read through and not built.
        if (frame.outOfShape) return {nullptr, nullptr};
        grow(elementCost);
        auto& elements = frame.value->get_ref<Json::array_t&>();
        // Elements are appended only while this frame is on top. A child container's pointer into
        // the vector therefore stays valid until the child ends.
        elements.emplace_back();
        return {&elements.back(), innerOf(frame.shape)};
    }

    static Status statusOf(const Json& value, const Shape::Node* shape) {
        // null is checked first, so it never fits a shape, not even a null one.
        if (value.is_null()) return Status::null;
        if (shape == nullptr) return Status::fits;
        bool fits = false;
        switch (shape->kind) {
            case ShapeKind::string: fits = value.is_string(); break;
            case ShapeKind::boolean: fits = value.is_boolean(); break;
            case ShapeKind::integer: fits = value.is_number_integer(); break;
            // number accepts integers as well; integer rejects 3.5 and also a float with no
            // fraction.
            case ShapeKind::number: fits = value.is_number(); break;
            case ShapeKind::object:
            case ShapeKind::map: fits = value.is_object(); break;
            case ShapeKind::array: fits = value.is_array(); break;
        }
        return fits ? Status::fits : Status::outOfShape;
    }

    // Tells the container being built how its latest value turned out.
    void settle(Status status) {
        if (frames_.empty()) return;
        Frame& frame = frames_.back();
        if (frame.shape == nullptr) return;
        if (frame.shape->kind != ShapeKind::object) {
            // An element or a map's member of a given shape is needed: null will not do either.
            if (frame.shape->inner.node() != nullptr && status != Status::fits) frame.outOfShape = true;
            return;
        }
        // member is set here, because only members matched by key() get a slot.
        const std::uint32_t bit = std::uint32_t{1} << frame.member;
        // A later value of the same key replaces the earlier one.
        frame.present &= ~bit;
        frame.misshapen &= ~bit;
        if (status != Status::null) frame.present |= bit;
        if (status == Status::outOfShape) frame.misshapen |= bit;
    }

    bool scalar(Json&& value) {
        // Inside a container read through, nothing is built.
        if (skipDepth_ > 0) return true;
        const Place place = next();
        if (place.slot == nullptr) return true;
        const Status status = statusOf(value, place.shape);
        // Of a value of another type, the decoder tells only its type.
        if (status == Status::outOfShape && value.is_string()) value = Json(std::string());
        if (value.is_string()) grow(stringCost + heapOf(value.get_ref<const std::string&>()));
        *place.slot = std::move(value);
        settle(status);
        return true;
    }

    bool start(Json::value_t type) {
        if (skipDepth_ > 0) {
            ++skipDepth_;
            return true;
        }
        const Place place = next();
        if (place.slot == nullptr) {
            // This container counts as the first level to skip; its matching end() brings
            // skipDepth_ back to 0.
            skipDepth_ = 1;
            return true;
        }
        // What copies, compares or prints a value recurses on its depth.
        if (frames_.size() >= maxDepth) throw detail::NestingTooDeep{};
        // Made only here: an empty container takes an allocation of its own.
        *place.slot = Json(type);
        const Status status = statusOf(*place.slot, place.shape);
        grow(containerCost);
        // For example an array where an object was asked for: it is stored as [] and the parent
        // learns it does not fit.
        if (status == Status::outOfShape) {
            // Kept empty, and what it holds is read through.
            settle(status);
            skipDepth_ = 1;
            return true;
        }
        frames_.push_back(Frame{place.slot, place.shape});
        return true;
    }

    bool end() {
        if (skipDepth_ > 0) {
            --skipDepth_;
            return true;
        }
        // Copied because pop_back destroys the frame.
        const Frame frame = frames_.back();
        frames_.pop_back();
        bool outOfShape = frame.outOfShape;
        if (frame.shape != nullptr && frame.shape->kind == ShapeKind::object) {
            // With requiredMask 101 and present 001, the missing third member leaves 100, so the
            // object is out of shape.
            outOfShape = frame.misshapen != 0 || (frame.shape->requiredMask & ~frame.present) != 0;
        }
        settle(outOfShape ? Status::outOfShape : Status::fits);
        return true;
    }

    Json* root_;
    const Shape::Node* rootShape_;
    ChargedGrowth growth_;
    std::vector<Frame> frames_;
    // Containers open inside one that is read through.
    std::size_t skipDepth_ = 0;
};

// Checks a text and builds nothing.
class Checker : public Events {
public:
    // Asks for no text; each other event is accepted as it is.
    bool wants(bool) override { return false; }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool integer(std::int64_t) override { return true; }
    bool number(double) override { return true; }
    bool string(std::string&) override { return true; }
    bool key(std::string&) override { return true; }
    bool startObject() override { return true; }
    bool endObject() override { return true; }
    bool startArray() override { return true; }
    bool endArray() override { return true; }
};

}  // namespace

// For a 1 MiB text this is 20 MiB.
std::size_t defaultBudget(std::size_t textSize) { return std::size_t{16} * 1024 * 1024 + 4 * textSize; }

void ChargedGrowth::grow(std::size_t bytes) {
    built_ += bytes;
    // charge_ is called only when built_ passes what was charged, and then for at least step
    // bytes, so calls stay few.
    if (charge_ && built_ > charged_) {
        const std::size_t more = std::max(step, built_ - charged_);
        charge_(more);
        charged_ += more;
    }
}

MemoryCharge budgetCharge(std::size_t budget) {
    // Shared so that every copy of the returned function adds to one running total.
    auto charged = std::make_shared<std::size_t>(0);
    return [budget, charged](std::size_t bytes) {
        *charged += bytes;
        if (*charged <= budget) return;
        // Rounds up to whole MiB: a budget of 16 MiB plus one byte is reported as 17.
        const std::size_t mebibytes = (budget + (1 << 20) - 1) >> 20;
        throw DecodeError::tooLarge("reading it would take more than " + std::to_string(mebibytes) + " MiB of memory");
    };
}

Json parse(std::string_view text) { return parse(text, Shape::any()); }

Json parse(std::string_view text, const Shape& shape, const MemoryCharge& charge) {
    Json result;
    // With no charge given, a default budget based on the text's size applies.
    const MemoryCharge own = charge ? MemoryCharge() : budgetCharge(defaultBudget(text.size()));
    ShapedBuilder builder(result, shape.node(), charge ? charge : own);
    read(text, builder);
    return result;
}

std::size_t skipValue(std::string_view text) {
    Checker checker;
    // Returns the offset that readValue reports; whyInvalid takes it as the end of the first
    // value.
    return readValue(text, checker);
}

bool isValid(std::string_view text) {
    Checker checker;
    try {
        read(text, checker);
    } catch (const DecodeError&) {
        return false;
    }
    return true;
}

std::optional<std::string> whyInvalid(std::string_view text) {
    std::size_t end = 0;
    try {
        end = skipValue(text);
    } catch (const DecodeError& error) {
        // A dataCorrupted error keeps its detail as the second value; otherwise the whole message
        // is used.
        std::string detail = error.values().size() > 1 ? error.values()[1] : std::string(error.what());
        constexpr std::string_view lead = "parse error at ";
        if (detail.starts_with(lead)) detail.erase(0, lead.size());
        return detail;
    }
    const std::size_t after = text.find_first_not_of(" \t\r\n", end);
    if (after == std::string_view::npos) return std::nullopt;
    const std::string_view before = text.substr(0, after);
    const std::size_t lastBreak = before.rfind('\n');
    const std::size_t lineStart = lastBreak == std::string_view::npos ? 0 : lastBreak + 1;
    const auto lines = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    return "line " + std::to_string(lines + 1) + ", column " + std::to_string(after - lineStart + 1) +
           ": more text after the JSON value";
}

std::string pathAppending(const std::string& path, std::string_view key) {
    // Path a with key b gives a.b; an empty path gives b alone.
    if (path.empty()) return std::string(key);
    std::string result;
    result.reserve(path.size() + 1 + key.size());
    result += path;
    result.push_back('.');
    result += key;
    return result;
}

std::string pathAppending(const std::string& path, std::size_t index) {
    // Path a with index 3 gives a[3]; an empty path gives [3].
    return path + "[" + std::to_string(index) + "]";
}

std::string asString(const Json& value, const std::string& path) {
    if (!value.is_string()) throw DecodeError::typeMismatch(path, "a string");
    // Returns a copy, leaving the value unchanged.
    return value.get<std::string>();
}

std::string takeString(Json& object, std::string_view key, const std::string& path) {
    const ObjectReader reader(object, path);
    // A missing or null member throws keyNotFound.
    const Json& found = reader.require(key);
    if (!found.is_string()) throw DecodeError::typeMismatch(reader.pathOf(key), "a string");
    // `found` is a member of `object`, which is not const.
    return std::move(const_cast<Json&>(found).get_ref<std::string&>());
}

bool asBoolean(const Json& value, const std::string& path) {
    if (!value.is_boolean()) throw DecodeError::typeMismatch(path, "a boolean");
    return value.get<bool>();
}

std::int64_t asInt64(const Json& value, const std::string& path) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // An unsigned value above the int64 maximum, such as 2^63, is a type mismatch, and so is
        // every float, 3.0 included.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(u);
        }
    } else if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    throw DecodeError::typeMismatch(path, "an integer");
}

double asNumber(const Json& value, const std::string& path) {
    // Integers beyond 2^53 may lose precision here.
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    if (value.is_number_float()) return value.get<double>();
    throw DecodeError::typeMismatch(path, "a number");
}

// Keeps only a pointer, so `value` must outlive the reader.
ObjectReader::ObjectReader(const Json& value, std::string path) : value_(&value), path_(std::move(path)) {
    if (!value.is_object()) throw DecodeError::typeMismatch(path_, "an object");
}

const Json* ObjectReader::find(std::string_view key) const {
    const auto& members = value_->get_ref<const Json::object_t&>();
    const auto it = members.find(key);
    // A null member counts as absent: optional readers give no value for it, and require throws
    // keyNotFound.
    if (it == members.end() || it->second.is_null()) return nullptr;
    return &it->second;
}

bool ObjectReader::has(std::string_view key) const { return find(key) != nullptr; }

const Json& ObjectReader::require(std::string_view key) const {
    const Json* found = find(key);
    if (found == nullptr) throw DecodeError::keyNotFound(path_, std::string(key));
    return *found;
}

std::string ObjectReader::pathOf(std::string_view key) const { return pathAppending(path_, key); }

// Type errors carry the path to the key, not to the object.
std::string ObjectReader::string(std::string_view key) const { return asString(require(key), pathOf(key)); }

std::optional<std::string> ObjectReader::optionalString(std::string_view key) const {
    const Json* found = find(key);
    if (found == nullptr) return std::nullopt;
    return asString(*found, pathOf(key));
}

bool ObjectReader::boolean(std::string_view key) const { return asBoolean(require(key), pathOf(key)); }

std::optional<bool> ObjectReader::optionalBoolean(std::string_view key) const {
    const Json* found = find(key);
    if (found == nullptr) return std::nullopt;
    return asBoolean(*found, pathOf(key));
}

std::int64_t ObjectReader::int64(std::string_view key) const { return asInt64(require(key), pathOf(key)); }

std::optional<std::int64_t> ObjectReader::optionalInt64(std::string_view key) const {
    const Json* found = find(key);
    if (found == nullptr) return std::nullopt;
    return asInt64(*found, pathOf(key));
}

double ObjectReader::number(std::string_view key) const { return asNumber(require(key), pathOf(key)); }

std::optional<double> ObjectReader::optionalNumber(std::string_view key) const {
    const Json* found = find(key);
    if (found == nullptr) return std::nullopt;
    return asNumber(*found, pathOf(key));
}

namespace {

std::vector<std::string> stringsOf(const Json& value, const std::string& path) {
    if (!value.is_array()) throw DecodeError::typeMismatch(path, "an array of strings");
    std::vector<std::string> result;
    result.reserve(value.size());
    std::size_t i = 0;
    for (const Json& element : value) {
        // An element's error carries its own path, such as tags[2].
        result.push_back(asString(element, pathAppending(path, i)));
        ++i;
    }
    return result;
}

}  // namespace

Instant ObjectReader::date(std::string_view key) const { return asDate(require(key), pathOf(key)); }

std::optional<Instant> ObjectReader::optionalDate(std::string_view key) const {
    const Json* found = find(key);
    if (found == nullptr) return std::nullopt;
    return asDate(*found, pathOf(key));
}

std::vector<std::string> ObjectReader::stringArray(std::string_view key) const {
    return stringsOf(require(key), pathOf(key));
}

std::optional<std::vector<std::string>> ObjectReader::optionalStringArray(std::string_view key) const {
    const Json* found = find(key);
    if (found == nullptr) return std::nullopt;
    return stringsOf(*found, pathOf(key));
}

const Json& ObjectReader::object(std::string_view key) const {
    const Json& found = require(key);
    if (!found.is_object()) throw DecodeError::typeMismatch(pathOf(key), "an object");
    return found;
}

const Json& ObjectReader::array(std::string_view key) const {
    const Json& found = require(key);
    if (!found.is_array()) throw DecodeError::typeMismatch(pathOf(key), "an array");
    return found;
}

Instant asDate(const Json& value, const std::string& path) {
    // The string must be an internet date-time as parseInternetDateTime reads it; a string in any
    // other form is reported as corrupted data.
    if (std::optional<Instant> date = parseInternetDateTime(asString(value, path))) return *date;
    throw DecodeError::dataCorrupted(path, "Expected date string to be ISO8601-formatted.");
}

}  // namespace velto::json
