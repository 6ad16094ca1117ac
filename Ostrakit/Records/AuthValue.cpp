/*
 * Converts authorisation codes to AuthValue cases and back, and hashes them. fromCode and code()
 * are inverses, so any code read, known or not, is written back unchanged: fromCode(1) gives
 * Unknown{1}, whose code() is 1.
 */
#include "Ostrakit/Records/AuthValue.hpp"

#include "Support/Hasher.hpp"

namespace ostrakit {

AuthValue AuthValue::fromCode(std::int64_t code) {
    switch (code) {
        case 0:
            return Denied{};
        case 2:
            return Allowed{};
        case 3:
            return Limited{};
        default:
            return Unknown{code};
    }
}

std::int64_t AuthValue::code() const {
    // The variant index follows the declaration order Denied, Allowed, Limited, Unknown, and this
    // switch maps those indices to codes 0, 2 and 3.
    switch (value.index()) {
        case 0:
            return 0;
        case 1:
            return 2;
        case 2:
            return 3;
        default:
            return std::get<Unknown>(value).code;
    }
}

bool AuthValue::isGranted() const {
    return is<Allowed>() || is<Limited>();
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::AuthValue>::operator()(const ostrakit::AuthValue& value) const {
    velmora::support::Hasher hasher;
    hasher.add(value.value.index());
    // Only Unknown carries data, so Unknown{1} and Unknown{7} hash apart.
    if (const auto* unknown = std::get_if<ostrakit::AuthValue::Unknown>(&value.value)) {
        hasher.add(unknown->code);
    }
    return hasher.value();
}
