#pragma once

#include <functional>
#include <string>

#include "Support/JsonCoding.hpp"

namespace ostrakit {

// The name of a scan source. Any text is a valid source; the constants name the ones we have.
struct SourceID {
    std::string rawValue;

    static SourceID apps() { return {"apps"}; }
    static SourceID btm() { return {"btm"}; }
    static SourceID launchd() { return {"launchd"}; }
    static SourceID securityPosture() { return {"security.posture"}; }
    static SourceID tccSystem() { return {"tcc.system"}; }
    // The user's own permission database; outside the standard set of sources.
    static SourceID tccUser() { return {"tcc.user"}; }

    friend auto operator<=>(const SourceID&, const SourceID&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::SourceID> {
    std::size_t operator()(const ostrakit::SourceID& value) const {
        return std::hash<std::string>{}(value.rawValue);
    }
};

// Stored as its raw text.
template <>
struct velmora::support::JsonCoding<ostrakit::SourceID> {
    static Json encode(const ostrakit::SourceID& value) { return Json(value.rawValue); }
    static ostrakit::SourceID decode(const JsonDecoder& decoder) { return {decoder.decodeString()}; }
};
