#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "Support/JsonCoding.hpp"

namespace ostrakit::testing {

using velmora::support::DecodingError;
using velmora::support::Json;

// Encodes, writes as text, parses and decodes again, as the history store does.
template <class T>
T roundTrip(const T& value) {
    const std::string text = velmora::support::toJsonText(velmora::support::encodeJson(value));
    return velmora::support::decodeJson<T>(velmora::support::parseJsonText(text));
}

template <class T>
T decode(std::string_view jsonText) {
    return velmora::support::decodeJson<T>(Json::parse(jsonText));
}

// The error that decoding the text raises; absent when it decodes.
template <class T>
std::optional<DecodingError> decodingError(std::string_view jsonText) {
    try {
        decode<T>(jsonText);
    } catch (const DecodingError& error) {
        return error;
    }
    return std::nullopt;
}

inline std::string keysOf(const Json& object) {
    std::string keys;
    for (const auto& [key, value] : object.items()) {
        keys += keys.empty() ? "" : ",";
        keys += key;
    }
    return keys;
}

}  // namespace ostrakit::testing
