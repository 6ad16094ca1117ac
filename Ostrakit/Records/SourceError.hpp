#pragma once

#include <functional>
#include <string>

#include "Ostrakit/Records/SourceID.hpp"
#include "Support/JsonCoding.hpp"

namespace ostrakit {

// A source that failed in a scan (threw, timed out or delivered nothing), with a German reason.
struct SourceError {
    SourceID source;
    std::string message;

    friend bool operator==(const SourceError&, const SourceError&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::SourceError> {
    std::size_t operator()(const ostrakit::SourceError& value) const;
};

// Stored as {"source", "message"}, both required.
template <>
struct velmora::support::JsonCoding<ostrakit::SourceError> {
    static Json encode(const ostrakit::SourceError& value);
    static ostrakit::SourceError decode(const JsonDecoder& decoder);
};
