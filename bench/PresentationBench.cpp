// The presentation layer on a real scan of the preset Mac, each figure beside a floor timed in the same
// iterations ("xFloor"):
//  - BM_PresentationSnapshot: the snapshot the screens read, from the scan, its findings and a week of
//    events; the floor copies the scan's records once.
//  - BM_ChangeDescriptions: titles and bodies of 10,000 change events about the scan's records; the
//    floor copies the events once.
//  - BM_PresentationEqualInput: an input equal to the last one handed to the pipeline; the floor is one
//    comparison of two equal inputs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "BenchSupport.hpp"
#include "Ostrakit/History/ChangeDescription.hpp"
#include "Ostrakit/Monitoring/RiskEvaluator.hpp"
#include "Ostrakit/Presentation/PresentationPipeline.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "tests/Ostrakit/Monitoring/MonitoringRig.hpp"

namespace {

namespace fs = std::filesystem;
using velmora::support::Date;

struct ScannedMac {
    fs::path folder;
    std::shared_ptr<const velmora::platform::SystemRoot> root;
    std::shared_ptr<const ostrakit::Snapshot> snapshot;
    std::vector<ostrakit::RiskFinding> findings;
    std::vector<ostrakit::HistoryEvent> events;
    Date now;

    ScannedMac() {
        folder = velmora::bench::makeBenchFolder("velmora-bench-presentation");
        root = std::make_shared<const velmora::platform::SystemRoot>(velmora::bench::createPresetMac(
            folder, velmora::bench::benchPreset(), velmora::sim::MacBuilder::Options{}));
        fs::create_directories(folder / "storage");
        ostrakit::testing::MonitoringRig rig(root, folder / "storage");
        snapshot = std::make_shared<const ostrakit::Snapshot>(rig.coordinator->collect(nullptr));
        findings = ostrakit::RiskEvaluator{ostrakit::RiskEvaluator::defaultRules(root)}.evaluate(*snapshot);
        now = snapshot->takenAt;
        // The recent events of a monitoring state: a hundred additions of the last days.
        for (std::size_t at = 0; at < 100 && at < snapshot->grants.size(); ++at) {
            events.push_back(ostrakit::HistoryEvent{
                velmora::support::UUID::random(),
                ostrakit::ChangeEvent(ostrakit::ChangeEvent::Kind::added, std::nullopt,
                                      ostrakit::ChangeSubject::grant(snapshot->grants[at]),
                                      now.addingSeconds(-3600.0 * static_cast<double>(at))),
                false});
        }
    }
    ~ScannedMac() {
        std::error_code error;
        fs::remove_all(folder, error);
    }

    ostrakit::PresentationInput input() const { return ostrakit::PresentationInput{snapshot, findings, events, {}}; }
    ostrakit::PresentationContext context() const {
        return ostrakit::PresentationContext{root, *velmora::support::Calendar::inTimeZone("Europe/Berlin")};
    }
};

ScannedMac& scannedMac() {
    static ScannedMac mac;
    return mac;
}

// Events of every kind about every kind of record of the scan, cycled up to `count`.
std::vector<ostrakit::ChangeEvent> changeEvents(const ostrakit::Snapshot& snapshot, std::size_t count) {
    using ostrakit::ChangeEvent;
    using ostrakit::ChangeSubject;
    std::vector<ChangeSubject> subjects;
    for (const auto& grant : snapshot.grants) {
        subjects.push_back(ChangeSubject::grant(grant));
    }
    for (const auto& item : snapshot.autostartItems) {
        subjects.push_back(ChangeSubject::autostartItem(item));
    }
    for (const auto& check : snapshot.securityChecks) {
        subjects.push_back(ChangeSubject::securityCheck(check));
    }
    for (const auto& app : snapshot.installedApps) {
        subjects.push_back(ChangeSubject::installedApp(app));
    }
    std::vector<ChangeEvent> events;
    events.reserve(count);
    for (std::size_t at = 0; events.size() < count; ++at) {
        const ChangeSubject& subject = subjects[at % subjects.size()];
        switch (at % 3) {
            case 0:
                events.emplace_back(ChangeEvent::Kind::added, std::nullopt, subject, Date{0});
                break;
            case 1:
                events.emplace_back(ChangeEvent::Kind::removed, subject, std::nullopt, Date{0});
                break;
            default:
                events.emplace_back(ChangeEvent::Kind::modified, subject, subject, Date{0});
                break;
        }
    }
    return events;
}

void BM_PresentationSnapshot(benchmark::State& state) {
    const ScannedMac& mac = scannedMac();
    const ostrakit::PresentationInput input = mac.input();
    const ostrakit::PresentationContext context = mac.context();
    velmora::bench::compareWithFloor(
        state, [&] { benchmark::DoNotOptimize(ostrakit::Snapshot(*mac.snapshot)); },
        [&] { benchmark::DoNotOptimize(ostrakit::PresentationSnapshot::make(input, mac.now, context)); });
    state.counters["grants"] = static_cast<double>(mac.snapshot->grants.size());
    state.counters["autostart"] = static_cast<double>(mac.snapshot->autostartItems.size());
    state.counters["apps"] = static_cast<double>(mac.snapshot->installedApps.size());
    state.counters["findings"] = static_cast<double>(mac.findings.size());
}

void BM_ChangeDescriptions(benchmark::State& state) {
    const std::vector<ostrakit::ChangeEvent> events = changeEvents(*scannedMac().snapshot, 10'000);
    velmora::bench::compareWithFloor(
        state, [&] { benchmark::DoNotOptimize(std::vector<ostrakit::ChangeEvent>(events)); },
        [&] {
            std::vector<ostrakit::ChangeDescription> descriptions;
            descriptions.reserve(events.size());
            for (const auto& event : events) {
                descriptions.push_back(ostrakit::ChangeDescription::of(event));
            }
            benchmark::DoNotOptimize(descriptions);
        });
}

void BM_PresentationEqualInput(benchmark::State& state) {
    const ScannedMac& mac = scannedMac();
    const std::optional<ostrakit::PresentationInput> input = mac.input();
    // An equal input as the application model builds it anew: its own vectors, the state's snapshot.
    const std::optional<ostrakit::PresentationInput> again = mac.input();
    std::vector<std::function<void()>> pending;
    ostrakit::PresentationPipeline pipeline([](const ostrakit::PresentationInput&) { return ostrakit::PresentationSnapshot{}; },
                                            [](std::shared_ptr<const ostrakit::PresentationSnapshot>) {},
                                            [&](std::function<void()> job) { pending.push_back(std::move(job)); },
                                            [&](std::function<void()> job) { pending.push_back(std::move(job)); });
    pipeline.submit(input);
    velmora::bench::compareWithFloor(
        state, [&] { benchmark::DoNotOptimize(*input == *again); }, [&] { pipeline.submit(again); });
    state.counters["started"] = static_cast<double>(pending.size());
}

}  // namespace

BENCHMARK(BM_PresentationSnapshot)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(velmora::bench::iterations(20));
BENCHMARK(BM_ChangeDescriptions)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(velmora::bench::iterations(20));
BENCHMARK(BM_PresentationEqualInput)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(velmora::bench::iterations(200));
