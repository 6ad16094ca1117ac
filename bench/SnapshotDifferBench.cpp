// The snapshot differ over two snapshots of 10,000 records each (permissions, autostart items and
// applications), 300 of them changed: 100 modified, 100 removed, 100 added. Its floor, timed in the
// same iterations: a hash join of the two snapshots' record identifiers (each identifier made, the
// previous ones put in a hash table, the current ones looked up in it). Reports the ratio as "xFloor".
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "BenchSupport.hpp"
#include "Ostrakit/History/SnapshotDiffer.hpp"
#include "Ostrakit/Records/Snapshot.hpp"

namespace {

using ostrakit::Snapshot;
using velmora::support::Date;

// The three kinds add up to 10,000 records per snapshot, and each kind's share of the changes is a
// hundredth of its count: 50 grants, 30 autostart items and 20 apps for each of modified, removed
// and added, so 100 of each and 300 in all.
constexpr int grants = 5000;
constexpr int autostartItems = 3000;
constexpr int apps = 2000;

// Services cycle every record and clients every five, so five consecutive records share one client
// and differ by service. Scope alternates between user and system, and lastModified rises by one
// second per record.
ostrakit::PermissionGrant grant(int n) {
    static const char* const services[] = {"kTCCServiceCamera", "kTCCServiceMicrophone",
                                           "kTCCServiceSystemPolicyAllFiles", "kTCCServiceAccessibility",
                                           "kTCCServiceScreenCapture"};
    ostrakit::PermissionGrant made;
    made.service = services[n % 5];
    made.clientID = "com.example.client" + std::to_string(n / 5);
    made.client = ostrakit::AppIdentity{made.clientID, std::nullopt, "Client " + std::to_string(n / 5),
                                        ostrakit::SigningInfo::unknown, ostrakit::Presence::present};
    // The modified grants have their auth value changed from this code 2 to code 0 by the modifier
    // passed to fill.
    made.authValue = ostrakit::AuthValue::fromCode(2);
    made.scope = n % 2 == 0 ? ostrakit::TCCScope::user : ostrakit::TCCScope::system;
    made.lastModified = Date{700'000'000.0 + n};
    return made;
}

ostrakit::AutostartItem autostartItem(int n) {
    ostrakit::AutostartItem made;
    made.kind = n % 3 == 0 ? ostrakit::AutostartKind::launchDaemon : ostrakit::AutostartKind::launchAgent;
    made.domain = n % 3 == 0 ? ostrakit::AutostartDomain::system : ostrakit::AutostartDomain::user;
    made.label = "com.example.agent" + std::to_string(n);
    made.program = "/Library/Application Support/Example/agent" + std::to_string(n);
    made.programPresence = ostrakit::Presence::present;
    made.isEnabled = true;
    made.isLoaded = true;
    made.plistPath = "/Library/LaunchAgents/" + made.label + ".plist";
    made.source = ostrakit::SourceID::launchd();
    return made;
}

ostrakit::InstalledApp installedApp(int n) {
    ostrakit::InstalledApp made;
    made.path = "/Applications/Example " + std::to_string(n) + ".app";
    made.bundleID = "com.example.app" + std::to_string(n);
    made.name = "Example " + std::to_string(n);
    made.shortVersion = "1." + std::to_string(n % 10);
    made.buildVersion = std::to_string(n);
    made.signing.kind = ostrakit::SigningInfo::Kind::developerID;
    made.signing.teamID = "TEAM" + std::to_string(n % 50);
    return made;
}

struct SnapshotPair {
    Snapshot previous;
    Snapshot current;

    SnapshotPair() {
        // Both snapshots get the same baseline sources and the same takenAt, so only the records
        // differ between them.
        for (Snapshot* snapshot : {&previous, &current}) {
            snapshot->baselineSources = {ostrakit::SourceID::tccUser(), ostrakit::SourceID::tccSystem(),
                                         ostrakit::SourceID::launchd(), ostrakit::SourceID::apps()};
            snapshot->takenAt = Date{800'000'000};
        }
        // Of each kind a share of the 300 changes: the first few records modified, the next ones only
        // in the previous snapshot, as many new ones only in the current one.
        const auto fill = [](int count, auto make, auto modify, auto& previous, auto& current) {
            // For grants, changed is 50. Records 0–49 are modified, 50–99 exist only in the
            // previous snapshot, and 5000–5049 exist only in the current one.
            const int changed = count / 100;
            for (int n = 0; n < count; ++n) {
                auto record = make(n);
                if (n >= changed && n < 2 * changed) {
                    previous.push_back(std::move(record));
                    continue;
                }
                // The previous snapshot gets a copy before modify runs, so it keeps the unmodified
                // record while the current one gets the changed version. Removed records are moved
                // instead, because they are not needed afterwards.
                previous.push_back(record);
                if (n < changed) {
                    modify(record);
                }
                current.push_back(std::move(record));
            }
            for (int n = count; n < count + changed; ++n) {
                current.push_back(make(n));
            }
        };
        fill(grants, grant, [](ostrakit::PermissionGrant& g) { g.authValue = ostrakit::AuthValue::fromCode(0); },
             previous.grants, current.grants);
        fill(autostartItems, autostartItem, [](ostrakit::AutostartItem& i) { i.isEnabled = false; },
             previous.autostartItems, current.autostartItems);
        fill(apps, installedApp, [](ostrakit::InstalledApp& a) { a.shortVersion = "2.0"; }, previous.installedApps,
             current.installedApps);
    }
};

// Counts the current records whose identifier also appears among the previous ones. Each
// identifier is copied into a std::string on both sides, and try_emplace keeps the first record
// when identifiers repeat.
template <class R>
std::size_t joinIdentifiers(const std::vector<R>& previous, const std::vector<R>& current) {
    std::unordered_map<std::string, const R*> byID;
    byID.reserve(previous.size());
    for (const R& record : previous) {
        byID.try_emplace(std::string(record.id()), &record);
    }
    std::size_t matched = 0;
    for (const R& record : current) {
        matched += byID.contains(std::string(record.id())) ? 1 : 0;
    }
    return matched;
}

void BM_SnapshotDiff(benchmark::State& state) {
    // Static, so the 20,000 records are built once and outside every timed iteration.
    static const SnapshotPair pair;
    const ostrakit::SnapshotDiffer differ;
    std::size_t events = 0;
    std::size_t matched = 0;
    // The join lambda is the floor and the differ lambda is what is measured against it. Both read
    // the same pair.
    velmora::bench::compareWithFloor(
        state,
        [&] {
            matched = joinIdentifiers(pair.previous.grants, pair.current.grants) +
                      joinIdentifiers(pair.previous.autostartItems, pair.current.autostartItems) +
                      joinIdentifiers(pair.previous.installedApps, pair.current.installedApps);
            benchmark::DoNotOptimize(matched);
        },
        [&] {
            // The differ takes the previous snapshot by pointer and the current one by reference.
            const std::vector<ostrakit::ChangeEvent> found = differ.diff(&pair.previous, pair.current);
            events = found.size();
        });
    // Both counters hold the values from the last run of each lambda, not sums over the
    // iterations.
    state.counters["events"] = static_cast<double>(events);
    state.counters["matched"] = static_cast<double>(matched);
}

}  // namespace

BENCHMARK(BM_SnapshotDiff)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(velmora::bench::iterations(100));
