/*
 * Maps each case of the facts variant to its check kind by position, decides which differences
 * between two readings count as a change, hashes the facts and codes them as JSON. The variant's
 * alternative index links the two enums: kind() reads it, the hash mixes it in first, and the JSON
 * case name is the raw value of the kind it yields, which decode() must list with the same
 * spelling. Adding a setting takes a new variant case, a new kind in the same position, and a
 * branch in each visit below.
 */
#include "Ostrakit/Records/SecurityFacts.hpp"

#include <type_traits>

#include "Support/Hasher.hpp"

namespace ostrakit {

// Catches a case or kind added on one side only; it checks the count, not the order, so both lists
// must still be kept in the same sequence.
static_assert(std::variant_size_v<SecurityFacts::Value> ==
              velmora::support::RawValueTraits<SecurityCheckKind>::cases.size());

SecurityCheckKind SecurityFacts::kind() const {
    // The variant index picks the kind in declared order: a PendingUpdates value has index 6 and
    // gives pendingUpdates.
    return velmora::support::allCases<SecurityCheckKind>()[value.index()];
}

namespace {

// A set, so the order in which updates were read and any repeated identifier make no difference.
std::set<std::string> identifiersOf(const SecurityFacts::PendingUpdates& facts) {
    std::set<std::string> identifiers;
    for (const PendingUpdate& update : facts.updates) {
        identifiers.insert(update.identifier);
    }
    return identifiers;
}

}  // namespace

bool SecurityFacts::differsMeaningfully(const SecurityFacts& other) const {
    if (const auto* mine = as<PendingUpdates>()) {
        const auto* theirs = other.as<PendingUpdates>();
        // Different kinds differ at once. Otherwise the same two updates read in the other order,
        // or only a newer lastCheck, give equal sets and no change.
        return theirs == nullptr || identifiersOf(*mine) != identifiersOf(*theirs);
    }
    if (const auto* mine = as<XProtect>()) {
        const auto* theirs = other.as<XProtect>();
        // Only the version counts; a new installedAt with the same version is no change.
        return theirs == nullptr || mine->version != theirs->version;
    }
    // Plain equality of the variant, which is false for two different cases, so differing kinds
    // still count as a change.
    return *this != other;
}

}  // namespace ostrakit

using ostrakit::SecurityFacts;

std::size_t std::hash<SecurityFacts>::operator()(const SecurityFacts& value) const {
    velmora::support::Hasher hasher;
    // The index goes in first so values of different cases are not hashed by their fields alone;
    // each branch then adds the fields its case compares on.
    hasher.add(value.value.index());
    std::visit(
        [&hasher](const auto& c) {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, SecurityFacts::FileVault>) {
                hasher.add(c.status);
            } else if constexpr (std::is_same_v<Case, SecurityFacts::Firewall>) {
                hasher.add(c.enabled).add(c.stealthMode);
            } else if constexpr (std::is_same_v<Case, SecurityFacts::SIP>) {
                hasher.add(c.status);
            } else if constexpr (std::is_same_v<Case, SecurityFacts::Gatekeeper>) {
                hasher.add(c.enabled);
            } else if constexpr (std::is_same_v<Case, SecurityFacts::XProtect>) {
                hasher.add(c.version).add(c.installedAt);
            } else if constexpr (std::is_same_v<Case, SecurityFacts::AutomaticUpdates>) {
                hasher.add(c.disabled);
            } else if constexpr (std::is_same_v<Case, SecurityFacts::PendingUpdates>) {
                hasher.add(c.updates).add(c.lastCheck);
            } else {
                // Among the current cases only MDMEnrollment reaches this branch.
                hasher.add(c.enrolled).add(c.viaDEP);
            }
        },
        value.value);
    return hasher.value();
}

namespace velmora::support {

using ostrakit::FileVaultStatus;
using ostrakit::PendingUpdate;
using ostrakit::SecurityCheckKind;
using ostrakit::SIPStatus;
using velmora::shared::SoftwareUpdateKey;

Json JsonCoding<SecurityFacts>::encode(const SecurityFacts& value) {
    // The case name is the kind's raw value, such as "firewall".
    const std::string caseName(rawValue(value.kind()));
    JsonObjectEncoder values;
    std::visit(
        [&values](const auto& c) {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, SecurityFacts::FileVault>) {
                // FileVault and SIP carry one unnamed status, stored under unlabelledValueKey.
                values.encode(unlabelledValueKey, c.status);
            } else if constexpr (std::is_same_v<Case, SecurityFacts::Firewall>) {
                values.encode("enabled", c.enabled).encode("stealthMode", c.stealthMode);
            } else if constexpr (std::is_same_v<Case, SecurityFacts::SIP>) {
                values.encode(unlabelledValueKey, c.status);
            } else if constexpr (std::is_same_v<Case, SecurityFacts::Gatekeeper>) {
                values.encode("enabled", c.enabled);
            } else if constexpr (std::is_same_v<Case, SecurityFacts::XProtect>) {
                values.encode("version", c.version).encode("installedAt", c.installedAt);
            } else if constexpr (std::is_same_v<Case, SecurityFacts::AutomaticUpdates>) {
                values.encode("disabled", c.disabled);
            } else if constexpr (std::is_same_v<Case, SecurityFacts::PendingUpdates>) {
                // lastCheck is omitted when absent, matching decodeIfPresent in decode().
                values.encode("updates", c.updates).encodeIfPresent("lastCheck", c.lastCheck);
            } else {
                values.encode("enrolled", c.enrolled).encode("viaDEP", c.viaDEP);
            }
        },
        value.value);
    // Wraps the fields in a one-key object named by the case.
    return encodeEnumCase(caseName, std::move(values).finish());
}

// Each name here must be spelled as the raw value encode() writes, or facts written by encode()
// could not be read back.
SecurityFacts JsonCoding<SecurityFacts>::decode(const JsonDecoder& decoder) {
    // The case names are the raw values of the kinds, in the same order.
    return decodeEnumCases<SecurityFacts>(
        decoder,
        {
            {"fileVault",
             [](const JsonKeyedDecoder& v) {
                 return SecurityFacts{
                     SecurityFacts::FileVault{v.decode<FileVaultStatus>(unlabelledValueKey)}};
             }},
            {"firewall",
             [](const JsonKeyedDecoder& v) {
                 return SecurityFacts{
                     SecurityFacts::Firewall{v.decode<bool>("enabled"), v.decode<bool>("stealthMode")}};
             }},
            {"sip",
             [](const JsonKeyedDecoder& v) {
                 return SecurityFacts{SecurityFacts::SIP{v.decode<SIPStatus>(unlabelledValueKey)}};
             }},
            {"gatekeeper",
             [](const JsonKeyedDecoder& v) {
                 return SecurityFacts{SecurityFacts::Gatekeeper{v.decode<bool>("enabled")}};
             }},
            {"xprotect",
             [](const JsonKeyedDecoder& v) {
                 // Both version and installedAt are needed here, although only version counts for
                 // a change.
                 return SecurityFacts{SecurityFacts::XProtect{v.decode<std::string>("version"),
                                                              v.decode<Date>("installedAt")}};
             }},
            {"automaticUpdates",
             [](const JsonKeyedDecoder& v) {
                 return SecurityFacts{
                     SecurityFacts::AutomaticUpdates{v.decode<std::set<SoftwareUpdateKey>>("disabled")}};
             }},
            {"pendingUpdates",
             [](const JsonKeyedDecoder& v) {
                 // updates keep the stored array order; lastCheck may be missing.
                 return SecurityFacts{SecurityFacts::PendingUpdates{
                     v.decode<std::vector<PendingUpdate>>("updates"), v.decodeIfPresent<Date>("lastCheck")}};
             }},
            {"mdmEnrollment",
             [](const JsonKeyedDecoder& v) {
                 return SecurityFacts{
                     SecurityFacts::MDMEnrollment{v.decode<bool>("enrolled"), v.decode<bool>("viaDEP")}};
             }},
        });
}

}  // namespace velmora::support
