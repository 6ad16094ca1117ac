#include "Simulator/SignatureRegistry.hpp"

#include "Simulator/StateFile.hpp"

namespace velmora::sim {

namespace {

using Json = nlohmann::ordered_json;

// Extension OIDs of Apple's code-signing certificates.
constexpr const char* oidAppStoreLeaf = "1.2.840.113635.100.6.1.9";
constexpr const char* oidDevelopmentLeaf = "1.2.840.113635.100.6.1.12";
constexpr const char* oidDeveloperIDLeaf = "1.2.840.113635.100.6.1.13";
constexpr const char* oidWwdrIntermediate = "1.2.840.113635.100.6.2.1";
constexpr const char* oidDeveloperIDIntermediate = "1.2.840.113635.100.6.2.6";

// The common name doubles as the summary, and the subject always holds CN, OU and O; fields
// carries the marker OIDs and is empty by default.
CertificateRecord certificate(const std::string& commonName, const std::string& unit,
                              const std::string& organization, std::set<std::string> fields = {}) {
    return CertificateRecord{
        commonName, {{"CN", commonName}, {"OU", unit}, {"O", organization}}, std::move(fields)};
}

CertificateRecord appleRoot() {
    return certificate("Apple Root CA", "Apple Certification Authority", "Apple Inc.");
}

CertificateRecord wwdr() {
    return certificate("Apple Worldwide Developer Relations Certification Authority", "G3", "Apple Inc.",
                       {oidWwdrIntermediate});
}

// The fallbacks after each switch cover values outside the enum, which then read as invalid or
// none.
std::string statusName(SignatureRecord::Status status) {
    switch (status) {
        case SignatureRecord::Status::valid:
            return "valid";
        case SignatureRecord::Status::unsignedCode:
            return "unsigned";
        case SignatureRecord::Status::invalid:
            return "invalid";
    }
    return "invalid";
}

std::string anchorName(SignatureRecord::Anchor anchor) {
    switch (anchor) {
        case SignatureRecord::Anchor::apple:
            return "apple";
        case SignatureRecord::Anchor::appleGeneric:
            return "appleGeneric";
        case SignatureRecord::Anchor::none:
            return "none";
    }
    return "none";
}

}  // namespace

Json signatureRecordToJson(const SignatureRecord& record) {
    Json json;
    json["status"] = statusName(record.status);
    json["identifier"] = record.identifier;
    // A missing team identifier is written as null rather than omitted.
    json["teamIdentifier"] = record.teamIdentifier ? Json(*record.teamIdentifier) : Json(nullptr);
    json["anchor"] = anchorName(record.anchor);
    json["certificates"] = Json::array();
    for (const CertificateRecord& certificate : record.certificates) {
        Json subject = Json::object();
        // Conventional order of a distinguished name rather than the map's.
        for (const char* key : {"CN", "OU", "O"}) {
            if (auto found = certificate.subject.find(key); found != certificate.subject.end()) {
                subject[key] = found->second;
            }
        }
        // Any further subject keys follow in the subject's own iteration order; keys already
        // written are skipped, so none is overwritten.
        for (const auto& [key, value] : certificate.subject) {
            if (!subject.contains(key)) {
                subject[key] = value;
            }
        }
        json["certificates"].push_back(
            Json{{"summary", certificate.summary}, {"subject", subject}, {"fields", certificate.fields}});
    }
    json["flags"] = record.flags;
    json["entitlements"] = record.entitlements;
    json["notarized"] = record.notarized;
    return json;
}

namespace signatures {

SignatureRecord apple(const std::string& identifier) {
    SignatureRecord record;
    record.identifier = identifier;
    record.anchor = SignatureRecord::Anchor::apple;
    // Apple's chain is software-signing leaf, Apple code-signing authority, then root; it has no
    // team identifier and no marker OIDs, and the record is notarized.
    record.certificates = {certificate("Software Signing", "Apple Software", "Apple Inc."),
                           certificate("Apple Code Signing Certification Authority",
                                       "Apple Certification Authority", "Apple Inc."),
                           appleRoot()};
    record.notarized = true;
    return record;
}

SignatureRecord appStore(const std::string& identifier, const std::string& team,
                         const std::string& organization) {
    SignatureRecord record;
    record.identifier = identifier;
    record.teamIdentifier = team;
    record.anchor = SignatureRecord::Anchor::appleGeneric;
    // The leaf's OU is the team, as in every team-signed chain here, and only this leaf carries
    // the App Store marker.
    record.certificates = {
        certificate("Apple Mac OS Application Signing", team, organization, {oidAppStoreLeaf}), wwdr(),
        appleRoot()};
    // App Store records get the hardened runtime flag and the app-sandbox entitlement.
    record.flags = {"runtime"};
    record.entitlements = {{"com.apple.security.app-sandbox", true}};
    record.notarized = true;
    return record;
}

SignatureRecord developerID(const std::string& identifier, const std::string& team,
                            const std::string& organization, bool notarized) {
    SignatureRecord record;
    record.identifier = identifier;
    record.teamIdentifier = team;
    record.anchor = SignatureRecord::Anchor::appleGeneric;
    // The leaf's name joins organization and team: "Acme" and "ABCDE12345" give "Developer ID
    // Application: Acme (ABCDE12345)". The intermediate is the Developer ID authority, not WWDR.
    record.certificates = {
        certificate("Developer ID Application: " + organization + " (" + team + ")", team, organization,
                    {oidDeveloperIDLeaf}),
        certificate("Developer ID Certification Authority", "G2", "Apple Inc.", {oidDeveloperIDIntermediate}),
        appleRoot()};
    record.flags = {"runtime"};
    // Among these builders, only Developer ID leaves notarization to the caller.
    record.notarized = notarized;
    return record;
}

SignatureRecord development(const std::string& identifier, const std::string& team,
                            const std::string& developer) {
    SignatureRecord record;
    record.identifier = identifier;
    record.teamIdentifier = team;
    record.anchor = SignatureRecord::Anchor::appleGeneric;
    // The developer's name is both the leaf's organization and part of its common name; the chain
    // shares WWDR with App Store records.
    record.certificates = {certificate("Apple Development: " + developer + " (" + team + ")", team, developer,
                                       {oidDevelopmentLeaf}),
                           wwdr(), appleRoot()};
    // Development records carry get-task-allow and set no flags or notarization of their own.
    record.entitlements = {{"com.apple.security.get-task-allow", true}};
    return record;
}

SignatureRecord adHoc(const std::string& identifier) {
    SignatureRecord record;
    record.identifier = identifier;
    // Ad-hoc records keep the default status and anchor and carry no certificates or team.
    record.flags = {"adhoc", "linker-signed"};
    return record;
}

// The only record here with no identifier set.
SignatureRecord unsignedCode() {
    SignatureRecord record;
    record.status = SignatureRecord::Status::unsignedCode;
    return record;
}

SignatureRecord invalid(const std::string& identifier) {
    SignatureRecord record;
    record.status = SignatureRecord::Status::invalid;
    record.identifier = identifier;
    return record;
}

}  // namespace signatures

Json SignatureRegistry::toJson() const {
    Json json;
    json["paths"] = Json::object();
    for (const auto& [path, record] : byPath) {
        json["paths"][path] = signatureRecordToJson(record);
    }
    json["hashes"] = Json::object();
    for (const auto& [hash, record] : byHash) {
        json["hashes"][hash] = signatureRecordToJson(record);
    }
    // executables is left out when empty; fromJson treats a missing key as empty, so the two still
    // round-trip.
    if (!executableHashes.empty()) {
        json["executables"] = Json::object();
        for (const auto& [path, hash] : executableHashes) {
            json["executables"][path] = hash;
        }
    }
    return json;
}

SignatureRegistry SignatureRegistry::fromJson(const Json& json) {
    SignatureRegistry registry;
    // A non-object document, null included, gives an empty registry without an error.
    if (!json.is_object()) {
        return registry;
    }
    try {
        for (const char* section : {"paths", "hashes"}) {
            if (!json.contains(section)) {
                continue;
            }
            // Both sections share one loop: target picks the map by the section's name, and each
            // object key becomes the map key.
            auto& target = std::string_view(section) == "paths" ? registry.byPath : registry.byHash;
            for (const auto& [key, record] : json[section].items()) {
                target[key] = platform::signatureRecordFromJson(record);
            }
        }
        if (json.contains("executables")) {
            for (const auto& [path, hash] : json["executables"].items()) {
                // A non-string hash throws the JSON library's type error, which becomes a
                // SimulatorError below.
                registry.executableHashes[path] = hash.get<std::string>();
            }
        }
    } catch (const nlohmann::json::exception& error) {
        throw SimulatorError(std::string("Signaturverzeichnis des simulierten Mac ist ungültig: ") +
                             error.what());
    }
    return registry;
}

}  // namespace velmora::sim
