#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Ostrakit/Records/AppArchitecture.hpp"
#include "Ostrakit/Records/AppOrigin.hpp"
#include "Ostrakit/Records/AuthValue.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/PendingUpdate.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"
#include "Ostrakit/Records/SecurityCheckKind.hpp"
#include "Ostrakit/Records/SecurityFacts.hpp"
#include "Ostrakit/Records/SecurityState.hpp"
#include "Ostrakit/Records/SigningInfo.hpp"
#include "Shared/SoftwareUpdateKey.hpp"

namespace ostrakit {

// The German words that texts about records are built from: change descriptions, permission rows,
// security rows and the app detail share them, so each word is written once, here. Every table is
// complete; where a case has no word (an unknown signature or architecture) the answer is none and
// the caller leaves that comparison out.
struct RecordWords {
    // The catalogue's name of a permission service, or the identifier for a service it does not know.
    static const std::string& serviceName(const std::string& serviceID);
    // The service's name, followed by " (Ziel: <target>)" for a grant with a target: how every list
    // names what a grant is about.
    static std::string serviceTitle(const PermissionGrant& grant);
    // "verweigert", "erlaubt", "eingeschränkt", "unbekannt (<code>)".
    static std::string authValue(const AuthValue& value);
    // "Anmeldeobjekt", "LaunchAgent", "LaunchDaemon", "Hintergrundobjekt".
    static std::string_view autostartKind(AutostartKind kind);
    // "FileVault", "Firewall", "Systemintegritätsschutz (SIP)", … "Geräteverwaltung (MDM)".
    static std::string_view checkTitle(SecurityCheckKind kind);
    // "in Ordnung", "Hinweis", "kritisch", "nicht prüfbar"; lower case as used inside sentences.
    static std::string_view state(SecurityState state);
    static std::optional<std::string_view> signature(SigningInfo::Kind kind);
    static std::optional<std::string_view> architecture(AppArchitecture architecture);
    // Homebrew whatever the cask.
    static std::string_view origin(const AppOrigin& origin);
    // The label of a software-update setting ("Nach Updates suchen", …).
    static std::string_view updateSetting(velmora::shared::SoftwareUpdateKey key);
    static std::string_view fileVaultStatus(FileVaultStatus status);
    static std::string_view sipStatus(SIPStatus status);
    // The update's display name, followed by its display version unless the name already holds it.
    static std::string updateName(const PendingUpdate& update);
};

}  // namespace ostrakit
