#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::platform {

// One certificate of a signature's chain, as far as requirements and the signing summary look at it.
struct CertificateRecord {
    // The subject summary as the Security framework gives it (usually the common name).
    std::string summary;
    // Subject name components by their short key: "CN", "OU", "O". Absent components are not listed.
    std::map<std::string, std::string> subject;
    // Extension OIDs present in the certificate (dotted form).
    std::set<std::string> fields;

    friend bool operator==(const CertificateRecord&, const CertificateRecord&) = default;
};

// What a Mac keeps in a code signature, for one bundle or program. The simulator writes these records
// (docs/simulated-mac.md, "signatures.json"); on a Mac the Security framework reads the same facts
// from the signature itself.
struct SignatureRecord {
    enum class Status { valid, unsignedCode, invalid };
    // Apple's own signing (anchor apple), an Apple-issued developer certificate (anchor apple generic),
    // or neither. The chain's trust is the platform's judgement, so the record states it rather than
    // leaving it to be guessed from certificate names.
    enum class Anchor { apple, appleGeneric, none };

    Status status = Status::valid;
    std::string identifier;
    std::optional<std::string> teamIdentifier;
    Anchor anchor = Anchor::none;
    // Leaf first, root last; empty for ad-hoc and unsigned code.
    std::vector<CertificateRecord> certificates;
    // Code-signing flags by name: "adhoc", "runtime", "library-validation", "linker-signed".
    std::vector<std::string> flags;
    // The entitlements dictionary; an object, possibly empty.
    nlohmann::ordered_json entitlements = nlohmann::ordered_json::object();
    bool notarized = false;

    friend bool operator==(const SignatureRecord&, const SignatureRecord&) = default;
};

// One record in the JSON form of signatures.json. Throws nlohmann::json::exception on a missing key,
// a wrong type or an unknown status.
SignatureRecord signatureRecordFromJson(const nlohmann::ordered_json& json);
// The same from a document read without keeping its key order (the entitlements then come in key
// order, which nothing reads them by).
SignatureRecord signatureRecordFromJson(const nlohmann::json& json);

}  // namespace velmora::platform
