#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "veltokit/foundation/Text.hpp"

namespace velto {

// A JSON-like value from a Promptfile's front matter (defaults, test inputs).
class AnyCodableValue {
public:
    struct Null {
        friend bool operator==(Null, Null) { return true; }
    };
    using Array = std::vector<AnyCodableValue>;
    using Object = text::CanonicalMap<AnyCodableValue>;

    enum class Kind { string, int_, double_, bool_, array, object, null };

    AnyCodableValue() : storage_(Null{}) {}  // null
    static AnyCodableValue string(std::string v);
    static AnyCodableValue integer(std::int64_t v);
    static AnyCodableValue number(double v);
    static AnyCodableValue boolean(bool v);
    static AnyCodableValue array(Array v);
    static AnyCodableValue object(Object v);
    static AnyCodableValue null() { return AnyCodableValue(); }

    Kind kind() const noexcept;
    bool isNull() const noexcept { return kind() == Kind::null; }
    const std::string* asString() const noexcept;
    const std::int64_t* asInt() const noexcept;
    const double* asDouble() const noexcept;
    const bool* asBool() const noexcept;
    const Array* asArray() const noexcept;
    const Object* asObject() const noexcept;

    // The text form substituted into prompts: "3.0" for the double 3, "3" for the
    // integer 3, "" for null, compact sorted JSON with "\/" for arrays and objects
    // (an integral double inside them loses its fraction: [3]). An array or object
    // that cannot be written (a non-finite number, invalid UTF-8) gives "".
    std::string stringValue() const;

    // Same case and equal payload; 0.0 == -0.0; NaN equals nothing; an int never
    // equals a double.
    friend bool operator==(const AnyCodableValue& a, const AnyCodableValue& b);

private:
    using Storage = std::variant<std::string, std::int64_t, double, bool, Array, Object, Null>;
    explicit AnyCodableValue(Storage s) : storage_(std::move(s)) {}
    Storage storage_;
};

}  // namespace velto
