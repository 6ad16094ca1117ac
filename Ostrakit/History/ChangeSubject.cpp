/*
 * Gives each change subject its identifier, hash and JSON form by visiting whichever of the four
 * records the variant holds. Hashing feeds the case index before the record itself. Encoding puts
 * the record under the unlabelled value key inside an object named after its case, and decoding
 * maps the same four case names back to the record type to read.
 */
#include "Ostrakit/History/ChangeSubject.hpp"

#include "Support/Hasher.hpp"

namespace ostrakit {

std::string ChangeSubject::recordID() const {
    // Wrapping the result in std::string gives every alternative one return type, whatever type
    // each record's id() yields.
    return std::visit([](const auto& record) { return std::string(record.id()); }, value);
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::ChangeSubject>::operator()(const ostrakit::ChangeSubject& value) const {
    velmora::support::Hasher hasher;
    // The case index goes in first, so records of two different cases that happen to hash alike
    // still give different hashes, in line with equality, which never matches across cases.
    hasher.add(value.value.index());
    std::visit([&hasher](const auto& record) { hasher.add(record); }, value.value);
    return hasher.value();
}

namespace velmora::support {

using ostrakit::AutostartItem;
using ostrakit::ChangeSubject;
using ostrakit::InstalledApp;
using ostrakit::PermissionGrant;
using ostrakit::SecurityCheck;

namespace {

// Builds the inner object holding only the record under unlabelledValueKey, then lets
// encodeEnumCase wrap it under the case name.
template <class R>
Json encodeCase(std::string_view caseName, const R& record) {
    JsonObjectEncoder values;
    values.encode(unlabelledValueKey, record);
    return encodeEnumCase(caseName, values.finish());
}

template <class R>
ChangeSubject decodeCase(const JsonKeyedDecoder& values) {
    // Reads the record back from the same key that encodeCase wrote; which R is used is chosen by
    // the case name in the decode table.
    return ChangeSubject{ChangeSubject::Value{values.decode<R>(unlabelledValueKey)}};
}

}  // namespace

Json JsonCoding<ChangeSubject>::encode(const ChangeSubject& value) {
    struct Encoder {
        // These four case names are what stored payloads contain and must stay identical to the
        // names in the decode table below, or saved history can no longer be read.
        Json operator()(const PermissionGrant& r) const { return encodeCase("grant", r); }
        Json operator()(const AutostartItem& r) const { return encodeCase("autostartItem", r); }
        Json operator()(const SecurityCheck& r) const { return encodeCase("securityCheck", r); }
        Json operator()(const InstalledApp& r) const { return encodeCase("installedApp", r); }
    };
    return std::visit(Encoder{}, value.value);
}

ChangeSubject JsonCoding<ChangeSubject>::decode(const JsonDecoder& decoder) {
    return decodeEnumCases<ChangeSubject>(decoder, {
                                                       {"grant", decodeCase<PermissionGrant>},
                                                       {"autostartItem", decodeCase<AutostartItem>},
                                                       {"securityCheck", decodeCase<SecurityCheck>},
                                                       {"installedApp", decodeCase<InstalledApp>},
                                                   });
}

}  // namespace velmora::support
