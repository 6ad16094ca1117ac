/*
 * Builders for the records that snapshot tests combine: grants whose client identity comes from
 * the client ID, enabled user launch agents, installed apps named after their last path component,
 * and gatekeeper checks rated from one flag. Each builder returns a fresh value, so a test can
 * edit what it gets.
 */
#pragma once

#include <optional>
#include <string>

#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/InstalledApp.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"
#include "Ostrakit/Records/SecurityCheck.hpp"
#include "Ostrakit/Records/Snapshot.hpp"

// Small records for snapshot tests: only what a test names is set, the rest is plain.
namespace ostrakit::testing {

inline AppIdentity identity(std::optional<std::string> bundleID, std::optional<std::string> path,
                            SigningInfo signing = SigningInfo::unknown) {
    // The display name prefers the bundle ID, then the path, and otherwise an empty string.
    const std::string name = bundleID ? *bundleID : path ? *path : "";
    return AppIdentity{std::move(bundleID), std::move(path), name, signing, Presence::present};
}

inline PermissionGrant grant(TCCScope scope, std::string service, std::string clientID,
                             AuthValue authValue = AuthValue::Allowed{}, double lastModified = 0) {
    // The client ID serves both as the identity's bundle ID and as clientID; lastModified defaults
    // to zero.
    return PermissionGrant{
        .service = std::move(service),
        .client = identity(clientID, std::nullopt),
        .authValue = authValue,
        .scope = scope,
        .lastModified = velmora::support::Date{lastModified},
        .clientID = clientID,
        .target = std::nullopt,
    };
}

inline AutostartItem autostartItem(std::string label, SourceID source = SourceID::launchd(),
                                   bool enabled = true) {
    AutostartItem item;
    item.kind = AutostartKind::launchAgent;
    item.domain = AutostartDomain::user;
    item.label = std::move(label);
    item.isEnabled = enabled;
    item.source = std::move(source);
    return item;
}

inline InstalledApp installedApp(std::string path, std::optional<std::string> shortVersion = "1.0") {
    InstalledApp app;
    // The name is the text after the last slash, so "/Applications/A.app" gives "A.app". Without a
    // slash, npos plus one wraps to zero and the whole path becomes the name.
    app.name = path.substr(path.rfind('/') + 1);
    app.path = std::move(path);
    app.shortVersion = std::move(shortVersion);
    return app;
}

inline SecurityCheck gatekeeperCheck(bool enabled) {
    // Enabled rates good; disabled rates critical.
    return SecurityCheck(SecurityCheckKind::gatekeeper,
                         enabled ? SecurityState::good : SecurityState::critical,
                         SecurityFacts{SecurityFacts::Gatekeeper{enabled}});
}

}  // namespace ostrakit::testing
