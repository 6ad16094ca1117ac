/*
 * Builders shared by the history tests: grant change events, a small snapshot holding one
 * installed app, and a helper that shortens a page of events to client names for comparison.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Ostrakit/History/ChangeEvent.hpp"
#include "Ostrakit/History/HistoryEvent.hpp"
#include "Ostrakit/Records/Snapshot.hpp"
#include "tests/Ostrakit/Records/SnapshotFixtures.hpp"

namespace ostrakit::testing {

// A change of the grant of client "c<n>" detected at `at`.
inline ChangeEvent grantEvent(int n, double at, ChangeEvent::Kind kind = ChangeEvent::Kind::added) {
    // The subject is the same grant for every kind; only the side it fills differs. Removed fills
    // only before, modified fills both, and added fills only after.
    const ChangeSubject subject =
        ChangeSubject::grant(grant(TCCScope::user, "kTCCServiceCamera", "c" + std::to_string(n)));
    switch (kind) {
        case ChangeEvent::Kind::removed:
            return ChangeEvent(kind, subject, std::nullopt, velmora::support::Date{at});
        case ChangeEvent::Kind::modified:
            return ChangeEvent(kind, subject, subject, velmora::support::Date{at});
        case ChangeEvent::Kind::added:
            break;
    }
    return ChangeEvent(kind, std::nullopt, subject, velmora::support::Date{at});
}

inline Snapshot smallSnapshot(double takenAt, std::string appPath = "/Applications/Notes.app") {
    return Snapshot(velmora::support::Date{takenAt}, {}, {}, {}, {installedApp(std::move(appPath))}, {}, {});
}

// The record identifiers of events, in order: short to compare whole pages.
inline std::vector<std::string> subjects(const std::vector<HistoryEvent>& events) {
    std::vector<std::string> ids;
    for (const HistoryEvent& event : events) {
        const std::string id = event.event.subject().recordID();
        // Keeps the text after the last '|', so "user|kTCCServiceCamera|c1" becomes "c1". An id
        // without '|' stays whole, because rfind gives npos and npos + 1 wraps to 0.
        ids.push_back(id.substr(id.rfind('|') + 1));
    }
    return ids;
}

}  // namespace ostrakit::testing
