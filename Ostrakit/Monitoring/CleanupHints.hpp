#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Ostrakit/Records/Snapshot.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// A permission entry that a removed application left behind; the user deletes it in System Settings.
struct CleanupHint {
    // The grant's record identifier; also the hint's identity.
    std::string recordID;
    std::string message;

    friend bool operator==(const CleanupHint&, const CleanupHint&) = default;
};

struct CleanupHints {
    // Grants that grant nothing (denied, or a value the record model does not know), whose client is
    // missing or probably missing and that are not Apple's, as one hint each, sorted by record
    // identifier (Unicode scalar order of the NFC forms). Reads the disk only for the Apple test of the
    // grants that passed the cheap tests.
    static std::vector<CleanupHint> make(const Snapshot& snapshot,
                                         std::shared_ptr<const velmora::platform::SystemRoot> root);
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::CleanupHint> {
    std::size_t operator()(const ostrakit::CleanupHint& value) const;
};
