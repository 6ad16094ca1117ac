#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/Leftovers/LeftoverCandidate.hpp"
#include "Ostrakit/Leftovers/LeftoverKind.hpp"

namespace ostrakit {

// One ticked or unticked line of the removal sheet or the cleanup page: a file or folder found.
struct LeftoverRow {
    LeftoverCandidate candidate;
    // The path with the home folder written as "~".
    std::string pathText;
    // This one candidate's size: "12 MB", "Größe nicht lesbar", "Größe unbekannt".
    std::string sizeText;
    bool isPreselected = false;
    // "sicher" or "unsicher".
    std::string confidenceText;
    // The candidate's own note, unchanged.
    std::optional<std::string> note;
    // Path, confidence, size and, with a note, "Hinweis: <note>", joined by ", ".
    std::string accessibilityLabel;

    // `forcesUncertain` marks the row uncertain whatever the candidate says (a cleanup whose search
    // could not see everything); an uncertain row never starts ticked.
    LeftoverRow(LeftoverCandidate candidate, bool forcesUncertain, std::string_view home);

    // Rows are identified by the candidate's path.
    const std::string& id() const { return candidate.path; }

    friend bool operator==(const LeftoverRow&, const LeftoverRow&) = default;
};

// The rows of one kind of leftover, with the size of them all.
struct LeftoverSection {
    LeftoverKind kind = LeftoverKind::appBundle;
    std::vector<LeftoverRow> rows;
    std::string sizeText;

    // "App", "Container", "Gruppen-Container", "Programmdaten", "Caches", "Einstellungen",
    // "Fensterzustand", "Web-Speicher", "WebKit-Daten", "Protokolle", "App-Skripte".
    static std::string_view title(LeftoverKind kind);
    std::string_view title() const { return title(kind); }

    // One section per kind that has candidates, in the kinds' order; rows in candidate order.
    static std::vector<LeftoverSection> sections(const std::vector<LeftoverCandidate>& candidates,
                                                 bool forcesUncertain, std::string_view home);

    friend bool operator==(const LeftoverSection&, const LeftoverSection&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::LeftoverRow> {
    std::size_t operator()(const ostrakit::LeftoverRow& value) const;
};

template <>
struct std::hash<ostrakit::LeftoverSection> {
    std::size_t operator()(const ostrakit::LeftoverSection& value) const;
};
