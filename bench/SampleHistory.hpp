// The history both the store's and the history screen's benchmarks run on: 1,000,000 events over 180
// days. VELMORA_BENCH_SMOKE=1 (or VELMORA_HISTORY_BENCH_EVENTS=<n>) makes it small, so a smoke run
// takes seconds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Ostrakit/History/SQLiteSnapshotStore.hpp"

namespace velmora::bench {

inline constexpr double day = 86400;
inline constexpr double sampleHistoryNewest = 800'000'000;  // seconds since 2001

inline std::int64_t sampleHistoryEventCount() {
    if (const char* count = std::getenv("VELMORA_HISTORY_BENCH_EVENTS")) {
        return std::max<std::int64_t>(std::atoll(count), 1000);
    }
    const char* smoke = std::getenv("VELMORA_BENCH_SMOKE");
    return smoke != nullptr && std::string(smoke) != "0" ? 2000 : 1'000'000;
}

// The n-th event: one of 5000 apps added or changed.
inline ostrakit::ChangeEvent sampleEvent(std::int64_t n, double at) {
    ostrakit::InstalledApp app;
    app.path = "/Applications/Sample " + std::to_string(n % 5000) + ".app";
    app.name = "Sample " + std::to_string(n % 5000);
    app.bundleID = "com.example.sample" + std::to_string(n % 5000);
    app.shortVersion = std::to_string(n % 7) + ".0";
    app.buildVersion = std::to_string(n);
    return ostrakit::ChangeEvent(
        n % 3 == 0 ? ostrakit::ChangeEvent::Kind::added : ostrakit::ChangeEvent::Kind::modified, std::nullopt,
        ostrakit::ChangeSubject::installedApp(app), support::Date{at});
}

// Fills a new store in `storeFolder` with `count` sample events, evenly spread over the 180 days up to
// sampleHistoryNewest and saved as scans of 10,000 events each.
inline void fillSampleHistory(const std::filesystem::path& storeFolder, std::int64_t count) {
    constexpr std::int64_t eventsPerSave = 10'000;
    const auto filling = ostrakit::SQLiteSnapshotStore::open(storeFolder);
    const double oldest = sampleHistoryNewest - 180 * day;
    const double step = 180 * day / static_cast<double>(count);
    ostrakit::Snapshot snapshot;
    for (std::int64_t first = 0; first < count; first += eventsPerSave) {
        std::vector<ostrakit::ChangeEvent> events;
        for (std::int64_t n = first; n < std::min(count, first + eventsPerSave); ++n) {
            events.push_back(sampleEvent(n, oldest + static_cast<double>(n) * step));
        }
        snapshot.takenAt = events.back().detectedAt();
        filling->save(snapshot, events);
    }
}

}  // namespace velmora::bench
