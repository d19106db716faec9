#pragma once

// JSON: nlohmann::json is the value container; the reader and the writer are ours. The
// reader reads in one pass without recursion and keeps no text but what is built; the writer
// writes every document with keys sorted by code point at every level, "/" written as "\/",
// and numbers in one fixed form, without recursion either.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "veltokit/foundation/Error.hpp"
#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/foundation/JsonStyle.hpp"

namespace velto::json {

using Json = nlohmann::json;

enum class EncodeErrorKind { nonFiniteNumber, invalidUtf8 };

class EncodeError : public CaseError<EncodeErrorKind> {
public:
    using Kind = EncodeErrorKind;
    // "Cannot write a non-finite number as JSON at '<path>'" (or "... at the top level")
    static EncodeError nonFiniteNumber(const std::string& path);
    // "Cannot write text that is not valid UTF-8 as JSON at '<path>'" (the object's path for a key)
    static EncodeError invalidUtf8(const std::string& path);

private:
    using CaseError::CaseError;
};

// Writes `value` with sorted keys (by code point, every level), "/" escaped as "\/".
// Integers are written in decimal; a double that holds an integral value is written
// without a fraction ("3"); other doubles with their shortest round-trip digits.
// A non-finite number or invalid UTF-8 anywhere fails the whole document. In time linear in
// what it writes, at any depth.
std::string write(const Json& value, Style style = Style::compact);
// The same, or nothing as soon as the text would pass `maxBytes`.
std::optional<std::string> writeWithin(const Json& value, Style style, std::size_t maxBytes);
// write(value, style) with `text` as the value of the top-level member `key`, which `value`
// holds (as null, say) so that it takes its place among the sorted keys: a text of megabytes
// goes into the document from where it is, not copied into a JSON value first. Text that is
// not valid UTF-8 fails as it does in write().
std::string writeWithText(const Json& value, Style style, std::string_view key, std::string_view text);

// Appends `text` as a quoted JSON string escaped as write() escapes it: '"', '\', "/",
// the short forms of control characters and \u00XX for the others. Does not check UTF-8.
void appendQuoted(std::string& out, std::string_view text);

enum class DecodeErrorKind { dataCorrupted, keyNotFound, typeMismatch, tooLarge };

// A failure to read JSON or to decode a record from it. `path` is the coding path,
// e.g. "prompts[3].title" (empty at the top level).
class DecodeError : public CaseError<DecodeErrorKind> {
public:
    using Kind = DecodeErrorKind;
    // "The given data was not valid JSON: <detail>", followed by " at '<path>'" when the
    // path is not empty (a value that is valid JSON but not a valid record field).
    static DecodeError dataCorrupted(const std::string& path, const std::string& detail);
    // "Missing key '<key>' at '<path>'" (or "... at the top level")
    static DecodeError keyNotFound(const std::string& path, const std::string& key);
    // "Expected <expected> at '<path>'" (or "... at the top level")
    static DecodeError typeMismatch(const std::string& path, const std::string& expected);
    // A typeMismatch for a value no decoder accepts: "Unsupported value type at '<path>'".
    static DecodeError unsupportedValueType(const std::string& path);
    // A dataCorrupted for text that names no case of an enumeration:
    // "Cannot initialize <type> from invalid String value '<raw>'".
    static DecodeError invalidRawValue(const std::string& path, std::string_view type, std::string_view raw);
    // A document refused for the memory reading it would take, however valid it may be:
    // "The document is too large: <detail>".
    static DecodeError tooLarge(const std::string& detail);
    // A dataCorrupted for a document of a version this build does not read, at 'version':
    // "Version mismatch: expected <expected>, got <got>".
    static DecodeError versionMismatch(std::int64_t expected, std::int64_t got);

    // The same case and values, the sentence led by `what` ("<what>: <sentence>").
    DecodeError within(std::string_view what) const;
    // The same error with `secret` redacted from its values and sentence, the pieces of it
    // left where a quote was cut included (text::redactingSecretInQuote).
    DecodeError withoutSecret(std::string_view secret) const;

private:
    using CaseError::CaseError;
};

// How deep a parsed value may nest: a parse refuses to build a deeper one. The operations of
// the value container that follow its depth (copying, comparing) recurse, so values from
// outside stay within a depth whose recursion any thread's stack holds.
inline constexpr std::size_t maxDepth = 512;

// What a parse may build when its caller sets no budget of its own (see parse with a shape):
// room for any document of a few kilobytes, and beyond that a few times its size.
std::size_t defaultBudget(std::size_t textSize);

// Parses one JSON text (scalars at the top level allowed), in time linear in its size and in
// memory within defaultBudget(text.size()). An unsigned integer beyond the int64 range
// becomes a double. A value nested deeper than maxDepth is refused. Messages quote the text
// only to text::abbreviated's bound. Throws DecodeError::dataCorrupted.
Json parse(std::string_view text);

// What a decoder reads of a document, so that parsing outside data builds that and no more
// (see parse with a shape). Cheap to copy; meant to be made once.
class Shape {
public:
    struct Member;
    struct Node;

    Shape() = default;  // any value, built whole
    static Shape any() { return {}; }
    static Shape string();
    static Shape boolean();
    static Shape integer();  // an integer within int64
    static Shape number();
    // An object of which only these members are kept (at most 32 of them).
    static Shape object(std::vector<Member> members);
    // An object whose members are all kept, each of `value`'s shape.
    static Shape map(Shape value);
    static Shape array(Shape element);

    // A member the decoder fails without (absent or null), or one it may do without.
    static Member required(std::string name, Shape shape);
    static Member optional(std::string name, Shape shape);

    const Node* node() const noexcept { return node_.get(); }

private:
    explicit Shape(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    std::shared_ptr<const Node> node_;  // null: any value
};

struct Shape::Member {
    std::string name;
    Shape shape;
    bool required = false;
};

// Told of the memory a parse builds as it goes, ahead of the building and in steps of at
// least 64 KiB: `bytes` more each time. What it throws ends the parse and passes through.
using MemoryCharge = std::function<void(std::size_t bytes)>;

// Counts what a reader builds and tells `charge` (when there is one) ahead of the building,
// in steps of at least 64 KiB, as a parse does. The charge must outlive it.
class ChargedGrowth {
public:
    explicit ChargedGrowth(const MemoryCharge& charge) : charge_(charge) {}
    void grow(std::size_t bytes);

private:
    static constexpr std::size_t step = 64 * 1024;
    const MemoryCharge& charge_;
    std::size_t built_ = 0;
    std::size_t charged_ = 0;
};

// A charge that throws DecodeError::tooLarge once more than `budget` bytes were charged
// ("reading it would take more than <n> MiB of memory").
MemoryCharge budgetCharge(std::size_t budget);

// Parses like parse(text), but builds only what `shape` keeps: the members of an object that
// it does not name are read through and never built. A value the decoder is sure to refuse is
// out of shape: one of another JSON type than its shape's, null where a value is needed (an
// element, a map's member, a required member), an object that lacks a required member or has
// a member out of shape, an array or a map with something out of shape. Such a value of
// another type is kept as an empty one of its own type (a string as "", numbers, booleans and
// null as they are); an array stops at its first element out of shape, and the elements after
// it are read through unbuilt. So a decoder that reads no more than the shape describes and
// fails on whatever is out of shape gives the same result, or the same error, as on the whole
// document, in memory in proportion to what it keeps. `charge`, when given, is told what is
// built, and is the parse's budget (see budgetCharge); without one, what is built is held to
// defaultBudget(text.size()). Throws DecodeError::dataCorrupted.
Json parse(std::string_view text, const Shape& shape, const MemoryCharge& charge = {});

// True when `text` is exactly one JSON text (scalars allowed), with nothing after it.
bool isValid(std::string_view text);

// Where and why `text` is not one JSON text, as isValid() judges it, in the reader's words:
// "line 1, column 2: syntax error while parsing object key - ...", or "line 2, column 1: more
// text after the JSON value" (lines and columns as the reader counts them: bytes since the
// last line feed, from 1). None when it is one. One pass that builds nothing.
std::optional<std::string> whyInvalid(std::string_view text);

// What the reader meets in a JSON text, in order, for a reader that builds something of its
// own. Each event returns whether to read on: false ends the reading early, without an error.
class Events {
public:
    virtual ~Events() = default;
    // Whether the text of the next string (a member's name when `key`) is wanted: when not,
    // the string is checked but not decoded, and its event has an empty text.
    virtual bool wants(bool /*key*/) { return true; }
    virtual bool null() = 0;
    virtual bool boolean(bool value) = 0;
    // A number without fraction or exponent within the int64 range.
    virtual bool integer(std::int64_t value) = 0;
    // Any other number (within a double's range: a larger one is an error).
    virtual bool number(double value) = 0;
    virtual bool string(std::string& value) = 0;  // may be moved from
    virtual bool key(std::string& name) = 0;      // may be moved from
    virtual bool startObject() = 0;
    virtual bool endObject() = 0;
    virtual bool startArray() = 0;
    virtual bool endArray() = 0;
};

// Reads one JSON text as parse() does, telling `events` what it meets, in one pass without
// recursion. Throws DecodeError::dataCorrupted.
void read(std::string_view text, Events& events);
// The same for the one value at the start of `text` (after white space), whatever follows
// it; returns where the value ends.
std::size_t readValue(std::string_view text, Events& events);
// Checks the value at the start of `text` as readValue() does and builds nothing; returns
// where it ends.
std::size_t skipValue(std::string_view text);

// Appends a key or an index to a coding path: "a" + "b" = "a.b", "a" + 3 = "a[3]".
std::string pathAppending(const std::string& path, std::string_view key);
std::string pathAppending(const std::string& path, std::size_t index);

// Decodes one record at `path`. Each record's codec header (e.g. models/PromptDocumentCodec.hpp)
// declares its specialisation beside the record's toJson(). Throws DecodeError.
template <class Record>
Record fromJson(const Json& value, const std::string& path = {});

// Strict, typed reading of one JSON object: no bool-to-int, float-to-int or
// number-to-text coercion. "Optional" members may be absent or null; required members
// must be present, non-null and of the right type.
class ObjectReader {
public:
    // Throws typeMismatch("an object") when `value` is not an object.
    ObjectReader(const Json& value, std::string path = {});

    bool has(std::string_view key) const;  // present and not null
    const Json* find(std::string_view key) const;  // nullptr when absent or null
    const Json& require(std::string_view key) const;  // throws keyNotFound (also for null)
    std::string pathOf(std::string_view key) const;

    std::string string(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::optional<bool> optionalBoolean(std::string_view key) const;
    std::int64_t int64(std::string_view key) const;  // a JSON integer within int64
    std::optional<std::int64_t> optionalInt64(std::string_view key) const;
    double number(std::string_view key) const;  // any JSON number
    std::optional<double> optionalNumber(std::string_view key) const;
    Instant date(std::string_view key) const;  // an internet date-time text
    std::optional<Instant> optionalDate(std::string_view key) const;
    std::vector<std::string> stringArray(std::string_view key) const;
    std::optional<std::vector<std::string>> optionalStringArray(std::string_view key) const;
    const Json& object(std::string_view key) const;  // must be an object
    const Json& array(std::string_view key) const;   // must be an array

    // An array of records, each decoded by fromJson<Record>(element, "<key>[i]").
    template <class Record>
    std::vector<Record> records(std::string_view key) const {
        const Json& elements = array(key);
        const std::string base = pathOf(key);
        std::vector<Record> result;
        result.reserve(elements.size());
        for (std::size_t i = 0; i < elements.size(); ++i) {
            result.push_back(fromJson<Record>(elements[i], pathAppending(base, i)));
        }
        return result;
    }

    const Json& value() const noexcept { return *value_; }
    const std::string& path() const noexcept { return path_; }

private:
    const Json* value_;
    std::string path_;
};

// Strict conversions of a single value at `path` (throw typeMismatch).
std::string asString(const Json& value, const std::string& path);
bool asBoolean(const Json& value, const std::string& path);
std::int64_t asInt64(const Json& value, const std::string& path);
double asNumber(const Json& value, const std::string& path);
// An internet date-time text; any other text is dataCorrupted.
Instant asDate(const Json& value, const std::string& path);

// The text of the member `key` of `object`, moved out of it (an empty text is left in its
// place): for a text of megabytes read once, such as a model's answer. Throws as
// ObjectReader(object, path).string(key) does.
std::string takeString(Json& object, std::string_view key, const std::string& path = {});

namespace detail {
// Thrown by a builder that refuses a container nested deeper than its limit; the reader
// turns it into an error that says where.
struct NestingTooDeep {};
}  // namespace detail

}  // namespace velto::json
