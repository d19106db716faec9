/*
 * Builds AnyCodableValue from each payload type, reads it back through typed pointers, and
 * converts it to JSON, from JSON and to the text form used in prompts. Each factory starts from
 * the null default and emplaces one alternative, so kind() only has to read the variant index.
 * toJson and fromJson recurse through arrays and objects, and stringValue reuses toJson for
 * containers. operator== walks objects in map order so that their keys compare canonically.
 * fromJson carries a path down the recursion so that a decode error names the element that failed.
 */
#include "veltokit/models/AnyCodableValue.hpp"

#include <limits>

#include "veltokit/foundation/Numbers.hpp"
#include "veltokit/models/PromptDocumentCodec.hpp"

namespace velto {

namespace {

// Emplacing avoids a temporary variant, which g++ 12 misreads as maybe-uninitialized.
template <typename T, typename Storage, typename V>
void place(Storage& storage, V&& v) {
    // Storage is a template parameter, so `template` is needed here; without it `emplace<` would
    // parse as a less-than comparison.
    storage.template emplace<T>(std::forward<V>(v));
}

}  // namespace

AnyCodableValue AnyCodableValue::string(std::string v) {
    // The default-constructed null is replaced in place by the emplace.
    AnyCodableValue result;
    place<std::string>(result.storage_, std::move(v));
    return result;
}

AnyCodableValue AnyCodableValue::integer(std::int64_t v) {
    AnyCodableValue result;
    place<std::int64_t>(result.storage_, v);
    return result;
}

AnyCodableValue AnyCodableValue::number(double v) {
    AnyCodableValue result;
    place<double>(result.storage_, v);
    return result;
}

AnyCodableValue AnyCodableValue::boolean(bool v) {
    AnyCodableValue result;
    place<bool>(result.storage_, v);
    return result;
}

AnyCodableValue AnyCodableValue::array(Array v) {
    AnyCodableValue result;
    place<Array>(result.storage_, std::move(v));
    return result;
}

AnyCodableValue AnyCodableValue::object(Object v) {
    AnyCodableValue result;
    place<Object>(result.storage_, std::move(v));
    return result;
}

// For example, an int64 payload sits at variant index 1, which casts to Kind::int_; reordering
// either list without the other would misreport every kind.
AnyCodableValue::Kind AnyCodableValue::kind() const noexcept {
    // The variant's alternatives follow the order of Kind.
    return static_cast<Kind>(storage_.index());
}

// Each accessor returns null when another kind is held, so callers can test the pointer instead of
// calling kind().
const std::string* AnyCodableValue::asString() const noexcept { return std::get_if<std::string>(&storage_); }
const std::int64_t* AnyCodableValue::asInt() const noexcept { return std::get_if<std::int64_t>(&storage_); }
const double* AnyCodableValue::asDouble() const noexcept { return std::get_if<double>(&storage_); }
const bool* AnyCodableValue::asBool() const noexcept { return std::get_if<bool>(&storage_); }
const AnyCodableValue::Array* AnyCodableValue::asArray() const noexcept { return std::get_if<Array>(&storage_); }
const AnyCodableValue::Object* AnyCodableValue::asObject() const noexcept { return std::get_if<Object>(&storage_); }

std::string AnyCodableValue::stringValue() const {
    switch (kind()) {
        case Kind::string: return *asString();
        case Kind::int_: return std::to_string(*asInt());
        case Kind::double_: return formatDouble(*asDouble());
        case Kind::bool_: return *asBool() ? "true" : "false";
        case Kind::null: return {};
        case Kind::array:
        case Kind::object:
            // json::write may throw EncodeError for a container; the catch turns that into "" so
            // that substitution into a prompt never sees an exception from here.
            try {
                return json::write(json::toJson(*this), json::Style::compact);
            } catch (const json::EncodeError&) {
                return {};  // the text form never fails
            }
    }
    // Reached only for a Kind outside its enumerators.
    return {};
}

json::Json json::toJson(const AnyCodableValue& any) {
    switch (any.kind()) {
        case AnyCodableValue::Kind::string: return json::Json(*any.asString());
        case AnyCodableValue::Kind::int_: return json::Json(*any.asInt());
        case AnyCodableValue::Kind::double_: return json::Json(*any.asDouble());
        case AnyCodableValue::Kind::bool_: return json::Json(*any.asBool());
        case AnyCodableValue::Kind::null: return json::Json(nullptr);
        case AnyCodableValue::Kind::array: {
            json::Json result = json::Json::array();
            // Elements convert recursively and keep their order.
            for (const AnyCodableValue& element : *any.asArray()) result.push_back(json::toJson(element));
            return result;
        }
        case AnyCodableValue::Kind::object: {
            json::Json result = json::Json::object();
            for (const auto& [key, element] : *any.asObject()) result[key] = json::toJson(element);
            return result;
        }
    }
    // Reached only if kind() yields a value outside Kind.
    return json::Json(nullptr);
}

template <>
AnyCodableValue json::fromJson<AnyCodableValue>(const json::Json& value, const std::string& path) {
    switch (value.type()) {
        case json::Json::value_t::null: return AnyCodableValue::null();
        case json::Json::value_t::boolean: return AnyCodableValue::boolean(value.get<bool>());
        case json::Json::value_t::number_integer: return AnyCodableValue::integer(value.get<std::int64_t>());
        // Unsigned values up to INT64_MAX stay integers; a larger one, such as
        // 9223372036854775808, becomes a double and may lose precision.
        case json::Json::value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return AnyCodableValue::integer(static_cast<std::int64_t>(u));
            }
            return AnyCodableValue::number(static_cast<double>(u));
        }
        case json::Json::value_t::number_float: return AnyCodableValue::number(value.get<double>());
        case json::Json::value_t::string: return AnyCodableValue::string(value.get<std::string>());
        case json::Json::value_t::array: {
            AnyCodableValue::Array elements;
            // The element count is known up front, so one allocation is enough.
            elements.reserve(value.size());
            std::size_t i = 0;
            for (const json::Json& element : value) {
                // The element's index is appended to the path, so an error deep inside names its
                // position.
                elements.push_back(fromJson<AnyCodableValue>(element, json::pathAppending(path, i++)));
            }
            return AnyCodableValue::array(std::move(elements));
        }
        case json::Json::value_t::object: {
            AnyCodableValue::Object members;
            for (const auto& [key, element] : value.items()) {
                // Keys that the canonical map treats as equal collapse into one entry, and the
                // value read last from items() wins.
                members.insert_or_assign(key, fromJson<AnyCodableValue>(element, json::pathAppending(path, key)));
            }
            return AnyCodableValue::object(std::move(members));
        }
        // JSON binary and discarded values have no counterpart here, so the break falls through to
        // the throw below.
        case json::Json::value_t::binary:
        case json::Json::value_t::discarded:
            break;
    }
    throw json::DecodeError::unsupportedValueType(path);
}

// Kinds are compared first, so the integer 3 never equals the double 3.0; arrays compare through
// the variant's equality, which calls this operator on each element, so objects nested in arrays
// also compare keys canonically.
bool operator==(const AnyCodableValue& a, const AnyCodableValue& b) {
    if (a.kind() != b.kind()) return false;
    if (const auto* objectA = a.asObject()) {
        // Keys compare under canonical equivalence, as the map orders them.
        const auto& objectB = *b.asObject();
        // Equal sizes keep itB from running past objectB's end in the lockstep walk.
        if (objectA->size() != objectB.size()) return false;
        auto itB = objectB.begin();
        for (const auto& [key, element] : *objectA) {
            // Both maps iterate in canonical order, so equal objects line up pair by pair.
            if (!text::canonicalEquals(key, itB->first) || !(element == itB->second)) return false;
            ++itB;
        }
        return true;
    }
    // Doubles compare numerically (0.0 == -0.0, NaN unequal to everything).
    return a.storage_ == b.storage_;
}

}  // namespace velto
