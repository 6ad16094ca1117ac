/*
 * Shared helpers for the orphan tests: a resolver that answers from a preset map, builders for
 * installed apps, snapshots and launch agents, a way to place unregistered bundles into a TempMac,
 * and the fixed language list the inventory is built with.
 */
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Ostrakit/Leftovers/LibraryLayout.hpp"
#include "Ostrakit/Records/Snapshot.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"

namespace ostrakit::testing {

// Answers each identifier with a preset presence (missing when none is set) and counts the questions.
class ScriptedResolver final : public AppResolving {
  public:
    // Looked up by exact identifier; letter case is not folded.
    std::map<std::string, Presence> presences;
    // Every call to resolve appends its identifier here, repeats included, in call order.
    mutable std::vector<std::string> asked;

    AppIdentity resolve(const std::string& bundleID) override {
        asked.push_back(bundleID);
        const auto found = presences.find(bundleID);
        const Presence presence = found != presences.end() ? found->second : Presence::missing;
        return AppIdentity{bundleID, std::nullopt, bundleID, SigningInfo::unknown, presence};
    }
    // Paths are never resolved to an identifier; the path doubles as the name and presence stays
    // unknown.
    AppIdentity resolvePath(const std::string& path) override {
        return AppIdentity{std::nullopt, path, path, SigningInfo::unknown, Presence::unknown};
    }
};

inline InstalledApp installedApp(std::string path, std::optional<std::string> bundleID, std::string name,
                                 SigningInfo::Kind kind = SigningInfo::Kind::developerID,
                                 std::optional<std::string> team = std::nullopt) {
    InstalledApp app;
    app.path = std::move(path);
    app.bundleID = std::move(bundleID);
    app.name = std::move(name);
    app.signing.kind = kind;
    app.signing.teamID = std::move(team);
    return app;
}

// A snapshot whose application inventory was delivered.
inline Snapshot snapshotOf(std::vector<InstalledApp> apps, std::vector<AutostartItem> items = {},
                           std::vector<PermissionGrant> grants = {}) {
    Snapshot snapshot;
    snapshot.installedApps = std::move(apps);
    snapshot.autostartItems = std::move(items);
    snapshot.grants = std::move(grants);
    // Apps, launchd and system TCC count as delivered; tests drop an entry here to model a missing
    // inventory.
    snapshot.baselineSources = {SourceID::apps(), SourceID::launchd(), SourceID::tccSystem()};
    return snapshot;
}

inline AutostartItem autostartItem(std::string label, Presence programPresence,
                                   std::optional<std::string> ownerBundleID = std::nullopt) {
    AutostartItem item;
    item.kind = AutostartKind::launchAgent;
    item.domain = AutostartDomain::user;
    item.label = label;
    // Program and plist paths are derived from the label, so a copy made with the same label
    // matches the original item.
    item.program = "/Applications/Weg.app/Contents/MacOS/" + label;
    item.programPresence = programPresence;
    item.plistPath = "/Users/anna/Library/LaunchAgents/" + label + ".plist";
    item.source = SourceID::launchd();
    if (ownerBundleID) {
        // An owner given here is always present, whatever the program's presence.
        item.owner = AppIdentity{ownerBundleID, std::nullopt, *ownerBundleID, SigningInfo::unknown, Presence::present};
    }
    return item;
}

// An app bundle in the fixture Mac, not registered anywhere.
inline void addBundle(velmora::sim::MacBuilder& builder, const std::string& path, const std::string& bundleID,
                      const std::string& name) {
    velmora::sim::MacBuilder::AppBundle app;
    app.path = path;
    app.bundleIdentifier = bundleID;
    app.name = name;
    app.registered = false;
    app.indexed = false;
    builder.addApp(app);
}

// One language list for every build; preferredLanguages returns a copy of it for code that asks
// through a function.
inline const std::vector<std::string> languages{"de"};
inline std::vector<std::string> preferredLanguages() { return languages; }

}  // namespace ostrakit::testing
