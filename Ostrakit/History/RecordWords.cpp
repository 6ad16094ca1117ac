/*
 * Turns record fields into the German words the history shows: service names come from the
 * permission catalog, and every other function maps each case of one enum or variant to a fixed
 * word. Each switch returns from its cases except the last one, which breaks to the return after
 * the switch, so that return serves both the last case and any value outside the enum; signature
 * and architecture give no word there. The variant checks run in order and let the final return
 * cover whatever alternative remains.
 */
#include "Ostrakit/History/RecordWords.hpp"

#include "Ostrakit/Records/PermissionCatalog.hpp"
#include "Support/IsolatedText.hpp"

namespace ostrakit {

using velmora::shared::SoftwareUpdateKey;

// Returns a reference either to the catalog entry's name or, for an unknown id, to the argument
// itself, so the argument must stay alive as long as the result is used.
const std::string& RecordWords::serviceName(const std::string& serviceID) {
    const auto& byID = PermissionCatalog::servicesByID();
    const auto found = byID.find(serviceID);
    return found != byID.end() ? found->second.displayName : serviceID;
}

std::string RecordWords::serviceTitle(const PermissionGrant& grant) {
    std::string title = serviceName(grant.service);
    // Without a target the title is the service name alone; with one, the target is appended in
    // parentheses.
    if (grant.target) {
        title += " (Ziel: " + velmora::support::isolatedText(*grant.target) + ")";
    }
    return title;
}

std::string RecordWords::authValue(const AuthValue& value) {
    // After Denied, Allowed and Limited, only Unknown is expected to remain; std::get throws
    // std::bad_variant_access if the value holds any other alternative.
    if (value.is<AuthValue::Denied>()) {
        return "verweigert";
    }
    if (value.is<AuthValue::Allowed>()) {
        return "erlaubt";
    }
    if (value.is<AuthValue::Limited>()) {
        return "eingeschränkt";
    }
    // The raw code is shown, so code 3 gives "unbekannt (3)".
    return "unbekannt (" + std::to_string(std::get<AuthValue::Unknown>(value.value).code) + ")";
}

std::string_view RecordWords::autostartKind(AutostartKind kind) {
    switch (kind) {
        case AutostartKind::loginItem:
            return "Anmeldeobjekt";
        case AutostartKind::launchAgent:
            return "LaunchAgent";
        case AutostartKind::launchDaemon:
            return "LaunchDaemon";
        case AutostartKind::backgroundTask:
            // backgroundTask and any value outside the enum end at the return below.
            break;
    }
    return "Hintergrundobjekt";
}

std::string_view RecordWords::checkTitle(SecurityCheckKind kind) {
    switch (kind) {
        case SecurityCheckKind::fileVault:
            return "FileVault";
        case SecurityCheckKind::firewall:
            return "Firewall";
        case SecurityCheckKind::sip:
            return "Systemintegritätsschutz (SIP)";
        case SecurityCheckKind::gatekeeper:
            return "Gatekeeper";
        case SecurityCheckKind::xprotect:
            return "XProtect";
        case SecurityCheckKind::automaticUpdates:
            return "Automatische Updates";
        case SecurityCheckKind::pendingUpdates:
            return "Ausstehende Updates";
        case SecurityCheckKind::mdmEnrollment:
            // mdmEnrollment and any value outside the enum reach the return after the switch.
            break;
    }
    return "Geräteverwaltung (MDM)";
}

std::string_view RecordWords::state(SecurityState state) {
    switch (state) {
        case SecurityState::good:
            return "in Ordnung";
        case SecurityState::warning:
            return "Hinweis";
        case SecurityState::critical:
            return "kritisch";
        case SecurityState::unknown:
            // unknown and any value outside the enum share the last word.
            break;
    }
    return "nicht prüfbar";
}

std::optional<std::string_view> RecordWords::signature(SigningInfo::Kind kind) {
    switch (kind) {
        case SigningInfo::Kind::apple:
            return "Apple";
        case SigningInfo::Kind::appStore:
            return "App Store";
        case SigningInfo::Kind::developerID:
            return "Developer ID";
        case SigningInfo::Kind::development:
            return "Entwicklerzertifikat";
        case SigningInfo::Kind::adHoc:
            return "ad hoc";
        case SigningInfo::Kind::unsigned_:
            return "keine";
        case SigningInfo::Kind::unknown:
            // unknown and any value outside the enum give no word at all instead of a text.
            break;
    }
    return std::nullopt;
}

std::optional<std::string_view> RecordWords::architecture(AppArchitecture architecture) {
    switch (architecture) {
        case AppArchitecture::appleSilicon:
            return "Apple Silicon";
        case AppArchitecture::intel:
            return "Intel";
        case AppArchitecture::universal:
            return "Universal";
        case AppArchitecture::unknown:
            // unknown and any value outside the enum give no word, as in signature.
            break;
    }
    return std::nullopt;
}

std::string_view RecordWords::origin(const AppOrigin& origin) {
    if (origin.is<AppOrigin::Homebrew>()) {
        return "Homebrew";
    }
    if (origin.is<AppOrigin::AppStore>()) {
        return "App Store";
    }
    if (origin.is<AppOrigin::Apple>()) {
        return "Apple";
    }
    if (origin.is<AppOrigin::Direct>()) {
        return "Direkt";
    }
    // Any alternative not checked above falls to this word.
    return "Nicht prüfbar";
}

std::string_view RecordWords::updateSetting(SoftwareUpdateKey key) {
    switch (key) {
        case SoftwareUpdateKey::automaticCheckEnabled:
            return "Nach Updates suchen";
        case SoftwareUpdateKey::automaticDownload:
            return "Neue Updates laden";
        case SoftwareUpdateKey::criticalUpdateInstall:
            return "Sicherheitsmaßnahmen installieren";
        case SoftwareUpdateKey::configDataInstall:
            return "Systemdateien installieren";
        case SoftwareUpdateKey::automaticallyInstallMacOSUpdates:
            // The last key and any value outside the enum share the return below.
            break;
    }
    return "macOS-Updates installieren";
}

std::string_view RecordWords::fileVaultStatus(FileVaultStatus status) {
    switch (status) {
        case FileVaultStatus::on:
            return "an";
        case FileVaultStatus::off:
            return "aus";
        case FileVaultStatus::encrypting:
            return "Verschlüsselung läuft";
        case FileVaultStatus::decrypting:
            return "Entschlüsselung läuft";
        case FileVaultStatus::pendingRestart:
            // pendingRestart and any value outside the enum reach the final return.
            break;
    }
    return "wird nach dem Neustart eingeschaltet";
}

std::string_view RecordWords::sipStatus(SIPStatus status) {
    switch (status) {
        case SIPStatus::enabled:
            return "aktiv";
        case SIPStatus::customConfiguration:
            return "teilweise aktiv";
        case SIPStatus::disabled:
            // disabled and any value outside the enum end at the return below.
            break;
    }
    return "ausgeschaltet";
}

std::string RecordWords::updateName(const PendingUpdate& update) {
    // The version is appended only when the name does not already contain it: "Tool" with version
    // "2.1" becomes "Tool 2.1", while "Tool 2.1" stays as it is. It is a substring search, so
    // "2.1" also counts as present inside "2.1.3".
    if (update.displayVersion && update.displayName.find(*update.displayVersion) == std::string::npos) {
        return update.displayName + " " + *update.displayVersion;
    }
    return update.displayName;
}

}  // namespace ostrakit
