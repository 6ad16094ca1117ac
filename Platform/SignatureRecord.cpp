#include "Platform/SignatureRecord.hpp"

namespace velmora::platform {

namespace {

[[noreturn]] void shapeError(const std::string& what) {
    throw nlohmann::ordered_json::other_error::create(501, what, nullptr);
}

template <class Json>
SignatureRecord recordFromJson(const Json& json) {
    SignatureRecord record;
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
    if (auto team = json.find("teamIdentifier"); team != json.end() && !team->is_null()) {
        record.teamIdentifier = team->template get<std::string>();
    }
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
    for (const Json& entry : json.value("certificates", Json::array())) {
        CertificateRecord certificate;
        certificate.summary = entry.at("summary").template get<std::string>();
        // Kept in a variable: a loop over items() of a temporary would read it after its end.
        const Json subject = entry.value("subject", Json::object());
        for (const auto& [key, value] : subject.items()) {
            if (!value.is_null()) {
                certificate.subject.emplace(key, value.template get<std::string>());
            }
        }
        for (const Json& oid : entry.value("fields", Json::array())) {
            certificate.fields.insert(oid.template get<std::string>());
        }
        record.certificates.push_back(std::move(certificate));
    }
    record.flags = json.value("flags", std::vector<std::string>());
    record.entitlements = nlohmann::ordered_json(json.value("entitlements", Json::object()));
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
