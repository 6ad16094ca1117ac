#pragma once

#include <functional>
#include <string>

#include "Ostrakit/Records/SourceID.hpp"
#include "Support/JsonCoding.hpp"

namespace ostrakit {

// A restriction a source noted while it still delivered records, as a German note.
struct SourceLimitation {
    SourceID source;
    std::string message;

    friend bool operator==(const SourceLimitation&, const SourceLimitation&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::SourceLimitation> {
    std::size_t operator()(const ostrakit::SourceLimitation& value) const;
};

// Stored as {"source", "message"}, both required.
template <>
struct velmora::support::JsonCoding<ostrakit::SourceLimitation> {
    static Json encode(const ostrakit::SourceLimitation& value);
    static ostrakit::SourceLimitation decode(const JsonDecoder& decoder);
};
