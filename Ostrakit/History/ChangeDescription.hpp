#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "Ostrakit/History/ChangeEvent.hpp"

namespace ostrakit {

// The German title and one-sentence body of a change event, for its notification and its history row.
// Depends on the event alone (no clock, locale or setting), so equal events always read the same.
// Names, labels and paths go in through isolatedText(), so that none of them can turn the words around
// it or break the line; whoever shows the texts treats them as plain text.
struct ChangeDescription {
    std::string title;
    std::string body;

    // One event: "Neue Berechtigung", "Autostart-Eintrag entfernt", "Sicherheit verschlechtert",
    // "App aktualisiert", … with a body that names the record and what changed.
    static ChangeDescription of(const ChangeEvent& event);
    // A batch: "<count> Änderungen", and as body "<title>: <body>" of the first two events, a line "…"
    // when there are more, joined by line feeds.
    static ChangeDescription summarizing(std::span<const ChangeEvent> events);

    friend bool operator==(const ChangeDescription&, const ChangeDescription&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::ChangeDescription> {
    std::size_t operator()(const ostrakit::ChangeDescription& value) const;
};
