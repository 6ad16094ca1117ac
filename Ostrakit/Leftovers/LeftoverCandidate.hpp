#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Ostrakit/Foundation/FileIdentity.hpp"
#include "Ostrakit/Foundation/FileSize.hpp"
#include "Ostrakit/Leftovers/LeftoverKind.hpp"

namespace ostrakit {

// A file or folder proposed for removal.
struct LeftoverCandidate {
    // Absolute Mac path of the item; its identifier in lists and the key of trash reports.
    std::string path;
    LeftoverKind kind = LeftoverKind::appBundle;
    LeftoverConfidence confidence = LeftoverConfidence::uncertain;
    // The one field changed after creation: unknown until measured.
    FileSize size = FileSize::unknown();
    // German, for the user: e.g. which other installed applications may share the item.
    std::optional<std::string> note;
    // Device, inode and type of the item when it passed the removal guard; absent until then.
    std::optional<FileIdentity> identity;

    // Rows of lists and selections are keyed by path alone, whatever the other fields say.
    const std::string& id() const { return path; }
    bool isSafe() const { return confidence == LeftoverConfidence::safe; }

    // The order within one location: safe before uncertain, then the paths in file-browser order
    // (letter case ignored, numbers by value). A strict order: equal paths give false both ways.
    static bool sortsBefore(const LeftoverCandidate& a, const LeftoverCandidate& b);

    friend bool operator==(const LeftoverCandidate&, const LeftoverCandidate&) = default;
};

// What one leftover scan found.
struct LeftoverScanResult {
    // The application bundle first (when the guard kept it), then the locations in table order.
    std::vector<LeftoverCandidate> candidates;
    // Location folders that exist but could not be listed, in table order: the search is incomplete.
    std::vector<std::string> unreadableLocations;

    friend bool operator==(const LeftoverScanResult&, const LeftoverScanResult&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::LeftoverCandidate> {
    std::size_t operator()(const ostrakit::LeftoverCandidate& value) const;
};

template <>
struct std::hash<ostrakit::LeftoverScanResult> {
    std::size_t operator()(const ostrakit::LeftoverScanResult& value) const;
};
