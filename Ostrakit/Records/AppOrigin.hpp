#pragma once

#include <functional>
#include <string>
#include <variant>

#include "Support/JsonCoding.hpp"

namespace ostrakit {

// Where an installed application comes from. Each case is a struct; only Homebrew carries a value.
struct AppOrigin {
    // Installed from the App Store: signed for it, or signed by Apple and carrying a store receipt.
    struct AppStore {
        friend bool operator==(const AppStore&, const AppStore&) = default;
    };
    // Installed by a Homebrew cask; wins over what the signature says.
    struct Homebrew {
        std::string cask;
        friend bool operator==(const Homebrew&, const Homebrew&) = default;
    };
    // Signed by Apple, not from the App Store.
    struct Apple {
        friend bool operator==(const Apple&, const Apple&) = default;
    };
    // From outside the App Store: Developer ID, development, ad hoc or no signature.
    struct Direct {
        friend bool operator==(const Direct&, const Direct&) = default;
    };
    // Undetermined: a signature of kind unknown, or a record that describes a symbolic link.
    struct Unverified {
        friend bool operator==(const Unverified&, const Unverified&) = default;
    };

    using Value = std::variant<AppStore, Homebrew, Apple, Direct, Unverified>;

    Value value;

    AppOrigin() : value(Unverified{}) {}
    template <class Case>
    requires std::is_constructible_v<Value, Case> AppOrigin(Case c)
        : value(std::move(c)) {}  // NOLINT: a case converts to the origin

    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }

    friend bool operator==(const AppOrigin&, const AppOrigin&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::AppOrigin> {
    std::size_t operator()(const ostrakit::AppOrigin& value) const;
};

// Stored as one-key objects: {"homebrew": {"cask": "..."}}, {"appStore": {}}, ... Only keys that are case
// names count; none or several of them fail with "Invalid number of keys found, expected one.".
template <>
struct velmora::support::JsonCoding<ostrakit::AppOrigin> {
    static Json encode(const ostrakit::AppOrigin& value);
    static ostrakit::AppOrigin decode(const JsonDecoder& decoder);
};
