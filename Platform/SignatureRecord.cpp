/*
 * Turns one JSON record of the signature registry into a SignatureRecord. A single template serves
 * both ordered and unordered documents. Every shape problem leaves as an nlohmann json exception:
 * at() or get() on a missing key or wrong type, an unknown status or anchor word, or entitlements
 * that are no object.
 */
#include "Platform/SignatureRecord.hpp"

namespace velmora::platform {

namespace {

// Raises other_error so that unknown words fail within the same exception family as the library's
// own key and type errors, letting callers catch them as one.
[[noreturn]] void shapeError(const std::string& what) {
    throw nlohmann::ordered_json::other_error::create(501, what, nullptr);
}

template <class Json>
SignatureRecord recordFromJson(const Json& json) {
    SignatureRecord record;
    // Status is the one required key, and at throws when it is absent; the keys below fall back to
    // defaults.
    const std::string status = json.at("status").template get<std::string>();
    if (status == "valid") {
        record.status = SignatureRecord::Status::valid;
    } else if (status == "unsigned") {
        record.status = SignatureRecord::Status::unsignedCode;
    } else if (status == "invalid") {
        record.status = SignatureRecord::Status::invalid;
    } else {
        shapeError("unknown signature status " + status);
    }
    record.identifier = json.value("identifier", std::string());
    // A null teamIdentifier is treated like an absent one and leaves the optional empty.
    if (auto team = json.find("teamIdentifier"); team != json.end() && !team->is_null()) {
        record.teamIdentifier = team->template get<std::string>();
    }
    // An absent anchor means none; any unknown word throws.
    const std::string anchor = json.value("anchor", std::string("none"));
    if (anchor == "apple") {
        record.anchor = SignatureRecord::Anchor::apple;
    } else if (anchor == "appleGeneric") {
        record.anchor = SignatureRecord::Anchor::appleGeneric;
    } else if (anchor == "none") {
        record.anchor = SignatureRecord::Anchor::none;
    } else {
        shapeError("unknown signature anchor " + anchor);
    }
    const Json noCertificates = Json::array();
    const auto found = json.find("certificates");
    // An absent certificates key iterates the empty array, so no certificate is added.
    for (const Json& entry : found == json.end() ? noCertificates : *found) {
        CertificateRecord certificate;
        certificate.summary = entry.at("summary").template get<std::string>();
        // Looked at where it lies: a copy of a subtree recurses once per level of it.
        if (const auto subject = entry.find("subject"); subject != entry.end()) {
            for (const auto& [key, value] : subject->items()) {
                if (!value.is_null()) {
                    certificate.subject.emplace(key, value.template get<std::string>());
                }
            }
        }
        for (const Json& oid : entry.value("fields", Json::array())) {
            certificate.fields.insert(oid.template get<std::string>());
        }
        record.certificates.push_back(std::move(certificate));
    }
    record.flags = json.value("flags", std::vector<std::string>());
    const auto entitlements = json.find("entitlements");
    // The entitlements are converted to ordered_json whatever the input document's type. A missing
    // key gives an empty object; a present value that is no object throws below.
    record.entitlements =
        entitlements == json.end() ? nlohmann::ordered_json::object() : nlohmann::ordered_json(*entitlements);
    if (!record.entitlements.is_object()) {
        shapeError("entitlements must be an object");
    }
    record.notarized = json.value("notarized", false);
    return record;
}

}  // namespace

SignatureRecord signatureRecordFromJson(const nlohmann::ordered_json& json) {
    return recordFromJson(json);
}

SignatureRecord signatureRecordFromJson(const nlohmann::json& json) {
    return recordFromJson(json);
}

}  // namespace velmora::platform
