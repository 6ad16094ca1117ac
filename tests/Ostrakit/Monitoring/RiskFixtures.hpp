/*
 * Builds records for the risk rule tests: signing info, TCC clients and grants, launch agent items
 * and installed apps. Each builder fills in fixed defaults for everything a case does not name.
 * describe prints findings one per line, so a failed comparison shows which finding differs.
 * RiskRuleTest lays out files and a symlink on a temporary Mac in SetUp, and root() hands that
 * Mac's root to the rules under test.
 */
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Ostrakit/Monitoring/RiskFinding.hpp"
#include "Ostrakit/Records/Snapshot.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"

// Records for the risk rules: only what a case names is set. The Mac holds a few files in third-party,
// system and Xcode locations so that the path tests have something real to resolve.
namespace ostrakit::testing {

using Kind = SigningInfo::Kind;
using Rule = RiskFinding::Rule;
using Severity = RiskFinding::Severity;

// The team defaults to none and the last field is always left unset.
inline SigningInfo signing(Kind kind, bool notarized = false,
                           std::optional<std::string> team = std::nullopt) {
    return SigningInfo{kind, std::move(team), notarized, std::nullopt};
}

inline AppIdentity client(std::string name, Kind kind, Presence presence = Presence::present,
                          std::optional<std::string> path = std::nullopt, bool notarized = false) {
    // The bundle ID is "de.example." followed by the name, and the path defaults to
    // /Applications/<name>.app unless one is given.
    return AppIdentity{"de.example." + name, path ? path : "/Applications/" + name + ".app", name,
                       signing(kind, notarized), presence};
}

inline PermissionGrant grantTo(AppIdentity holder, std::string service = "kTCCServiceScreenCapture",
                               AuthValue value = AuthValue::Allowed{}, TCCScope scope = TCCScope::user) {
    PermissionGrant grant;
    grant.service = std::move(service);
    // The client ID prefers the bundle ID, then the path, then the display name. It must be read
    // before holder is moved into grant.client, since holder would be empty afterwards.
    grant.clientID = holder.bundleID.value_or(holder.path.value_or(holder.displayName));
    grant.client = std::move(holder);
    grant.authValue = value;
    grant.scope = scope;
    return grant;
}

// Every item is an enabled user launch agent from the launchd source; only the label and plist
// path vary.
inline AutostartItem item(std::string label, std::optional<std::string> plistPath = std::nullopt) {
    AutostartItem item;
    item.kind = AutostartKind::launchAgent;
    item.domain = AutostartDomain::user;
    item.label = std::move(label);
    item.plistPath = std::move(plistPath);
    item.source = SourceID::launchd();
    item.isEnabled = true;
    return item;
}

inline InstalledApp app(std::string name, Kind kind = Kind::developerID) {
    InstalledApp app;
    app.name = name;
    app.path = "/Applications/" + name + ".app";
    app.bundleID = "de.example." + name;
    // Only Developer ID apps get the team "TEAM1"; no app built here is notarized.
    app.signing =
        signing(kind, false, kind == Kind::developerID ? std::optional<std::string>("TEAM1") : std::nullopt);
    // Universal architecture and direct origin are the defaults, so by default an app triggers
    // neither the Intel-only rule nor any origin-based finding.
    app.architecture = AppArchitecture::universal;
    app.origin = AppOrigin::Direct{};
    return app;
}

// (rule, severity, recordID, message) for readable failures.
inline std::string describe(const std::vector<RiskFinding>& findings) {
    // Writes one line per finding in the given order: rule, severity number, record ID, " | " and
    // the message.
    std::string text;
    for (const RiskFinding& finding : findings) {
        text += std::string(velmora::support::rawValue(finding.rule)) + " " +
                std::to_string(static_cast<int>(finding.severity)) + " " + finding.recordID + " | " +
                finding.message + "\n";
    }
    return text;
}

class RiskRuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every file is staged on the builder, and flush is called only after the last addition.
        auto& build = mac_.build();
        build.addFile("/usr/local/bin/tool", "#!/bin/sh\n", true);
        build.addFile("/usr/libexec/sysd", "binary", true);
        build.addFile("/System/Library/LaunchAgents/com.apple.agent.plist", "<plist/>");
        build.addFile("/Library/LaunchAgents/com.apple.fake.plist", "<plist/>");
        build.addFile("/Applications/Xcode.app/Contents/Developer/usr/bin/xctool", "binary", true);
        // A link from a third-party place into the system: the real path decides.
        build.addSymlink("/Library/LaunchAgents/linked.plist",
                         "/System/Library/LaunchAgents/com.apple.agent.plist");
        build.flush();
    }

    // The rules receive this shared root, which stays valid as long as the fixture's temporary Mac
    // does.
    const std::shared_ptr<const velmora::platform::SystemRoot>& root() const { return mac_.sharedRoot(); }

    TempMac mac_;
};

}  // namespace ostrakit::testing
