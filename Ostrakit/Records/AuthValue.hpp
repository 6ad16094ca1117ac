#pragma once

#include <cstdint>
#include <functional>
#include <variant>

#include "Support/JsonCoding.hpp"

namespace ostrakit {

// The authorisation value of a permission-database row. Codes other than 0, 2 and 3 are kept as read, so
// a value the system adds later survives a round trip and still shows as a change.
struct AuthValue {
    struct Denied {
        friend bool operator==(const Denied&, const Denied&) = default;
    };
    struct Allowed {
        friend bool operator==(const Allowed&, const Allowed&) = default;
    };
    struct Limited {
        friend bool operator==(const Limited&, const Limited&) = default;
    };
    struct Unknown {
        std::int64_t code = 0;
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };

    using Value = std::variant<Denied, Allowed, Limited, Unknown>;

    Value value;

    AuthValue() : value(Denied{}) {}
    template <class Case>
    requires std::is_constructible_v<Value, Case> AuthValue(Case c)
        : value(std::move(c)) {}  // NOLINT: a case converts to the value

    // 0 denied, 2 allowed, 3 limited, anything else unknown with that code.
    static AuthValue fromCode(std::int64_t code);
    std::int64_t code() const;
    // Allowed or limited.
    bool isGranted() const;

    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }

    friend bool operator==(const AuthValue&, const AuthValue&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::AuthValue> {
    std::size_t operator()(const ostrakit::AuthValue& value) const;
};

// Stored as the bare integer code, not as an enumeration object.
template <>
struct velmora::support::JsonCoding<ostrakit::AuthValue> {
    static Json encode(const ostrakit::AuthValue& value) { return Json(value.code()); }
    static ostrakit::AuthValue decode(const JsonDecoder& decoder) {
        return ostrakit::AuthValue::fromCode(decoder.decodeInteger<std::int64_t>());
    }
};
