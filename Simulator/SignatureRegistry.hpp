#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/SignatureRecord.hpp"

namespace velmora::sim {

using platform::CertificateRecord;
using platform::SignatureRecord;

// The JSON form of one record, as platform::signatureRecordFromJson reads it back.
nlohmann::ordered_json signatureRecordToJson(const SignatureRecord& record);

// Records of the usual kinds of signer, with the chains and certificate markers a Mac would show.
namespace signatures {
// Signed by Apple itself (platform binaries and Apple's own apps).
SignatureRecord apple(const std::string& identifier);
// Signed for the App Store; the leaf bears the App Store marker.
SignatureRecord appStore(const std::string& identifier, const std::string& team,
                         const std::string& organization);
SignatureRecord developerID(const std::string& identifier, const std::string& team,
                            const std::string& organization, bool notarized);
SignatureRecord development(const std::string& identifier, const std::string& team,
                            const std::string& developer);
SignatureRecord adHoc(const std::string& identifier);
SignatureRecord unsignedCode();
// A signature that is present but does not verify (changed after signing).
SignatureRecord invalid(const std::string& identifier);
}  // namespace signatures

// .simulator/signatures.json: records by Mac path (bundles, programs in the root) and by the
// lower-case hex SHA-256 of an executable's content (programs known wherever they lie, such as the
// built Velmora and its helper).
struct SignatureRegistry {
    static constexpr const char* fileName = "signatures.json";

    std::map<std::string, SignatureRecord> byPath;
    std::map<std::string, SignatureRecord> byHash;
    // The hex SHA-256 each program in a signed bundle's Contents/MacOS had when the bundle was signed,
    // by the program's Mac path: what a Mac's code directory binds inside the signed program. A
    // running program carries its bundle's signature only with exactly these bytes.
    std::map<std::string, std::string> executableHashes;

    nlohmann::ordered_json toJson() const;
    // Throws SimulatorError.
    static SignatureRegistry fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const SignatureRegistry&, const SignatureRegistry&) = default;
};

}  // namespace velmora::sim
