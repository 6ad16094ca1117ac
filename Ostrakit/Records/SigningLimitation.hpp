#pragma once

#include <functional>
#include <variant>

#include "Support/Date.hpp"
#include "Support/JsonCoding.hpp"

namespace ostrakit {

// Why an installed application's signing is not the result of this scan's own inspection.
struct SigningLimitation {
    // The inspection did not finish in time; the signing is the undetermined one.
    struct NotChecked {
        friend bool operator==(const NotChecked&, const NotChecked&) = default;
    };
    // Taken over from an earlier scan while the main executable stayed the same; verifiedAt is the time of
    // the snapshot whose own inspection produced it.
    struct CarriedForward {
        velmora::support::Date verifiedAt;
        friend bool operator==(const CarriedForward&, const CarriedForward&) = default;
    };
    // The executable changed since the signature was last determined and it has come out unknown since.
    struct ChangedSinceCheck {
        friend bool operator==(const ChangedSinceCheck&, const ChangedSinceCheck&) = default;
    };

    using Value = std::variant<NotChecked, CarriedForward, ChangedSinceCheck>;

    Value value;

    SigningLimitation() : value(NotChecked{}) {}
    template <class Case>
    requires std::is_constructible_v<Value, Case> SigningLimitation(Case c)
        : value(std::move(c)) {}  // NOLINT: a case converts to the limitation

    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }

    friend bool operator==(const SigningLimitation&, const SigningLimitation&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::SigningLimitation> {
    std::size_t operator()(const ostrakit::SigningLimitation& value) const;
};

// Stored as one-key objects: {"carriedForward": {"verifiedAt": <date>}}, {"notChecked": {}}, ... Only keys
// that are case names count; none or several of them fail with "Invalid number of keys found, expected one.".
template <>
struct velmora::support::JsonCoding<ostrakit::SigningLimitation> {
    static Json encode(const ostrakit::SigningLimitation& value);
    static ostrakit::SigningLimitation decode(const JsonDecoder& decoder);
};
