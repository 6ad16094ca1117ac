#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <variant>

#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/InstalledApp.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"
#include "Ostrakit/Records/SecurityCheck.hpp"
#include "Support/JsonCoding.hpp"

namespace ostrakit {

// The record a change event is about, held whole by value. The alternatives keep the order of the
// snapshot's collections (grant, autostartItem, securityCheck, installedApp); that position is the case
// index hashing feeds. Equal only for the same case with equal records (every stored field), so two
// subjects of different kinds never compare equal, whatever their identifiers.
struct ChangeSubject {
    using Value = std::variant<PermissionGrant, AutostartItem, SecurityCheck, InstalledApp>;
    Value value;

    static ChangeSubject grant(PermissionGrant record) { return {Value{std::move(record)}}; }
    static ChangeSubject autostartItem(AutostartItem record) { return {Value{std::move(record)}}; }
    static ChangeSubject securityCheck(SecurityCheck record) { return {Value{std::move(record)}}; }
    static ChangeSubject installedApp(InstalledApp record) { return {Value{std::move(record)}}; }

    template <class R>
    bool is() const {
        return std::holds_alternative<R>(value);
    }
    template <class R>
    const R* get() const {
        return std::get_if<R>(&value);
    }

    // The held record's own identifier: a grant's and an item's id, a check's kind, an app's path.
    std::string recordID() const;

    friend bool operator==(const ChangeSubject&, const ChangeSubject&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::ChangeSubject> {
    std::size_t operator()(const ostrakit::ChangeSubject& value) const;
};

// {"<case>": {"_0": <record>}}; reading counts only the four case names and needs exactly one of them.
template <>
struct velmora::support::JsonCoding<ostrakit::ChangeSubject> {
    static Json encode(const ostrakit::ChangeSubject& value);
    static ostrakit::ChangeSubject decode(const JsonDecoder& decoder);
};
