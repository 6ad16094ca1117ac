/*
 * Builds the section for one autostart kind. The constructor narrows a severity index to the given
 * items, keyed by each item's place in the list. severity then scans those places and compares
 * identifiers. The hash combines the kind, the items and the severities turned back into an index
 * by identifier.
 */
#include "Ostrakit/Presentation/AutostartSection.hpp"

#include "Support/Hasher.hpp"

namespace ostrakit {

AutostartSection::AutostartSection(AutostartKind kind, std::vector<SharedAutostartItem> items,
                                   const SeverityIndex& severities)
    : kind(kind), items(std::move(items)), severities(severities, {}, this->items) {}

std::optional<RiskFinding::Severity> AutostartSection::severity(std::string_view recordID) const {
    for (const GroupSeverities::Entry& entry : severities.entries()) {
        if (items[entry.place]->id() == recordID) {
            return entry.severity;
        }
    }
    return std::nullopt;
}

std::string_view AutostartSection::title() const {
    switch (kind) {
        case AutostartKind::loginItem:
            return "Anmeldeobjekte";
        case AutostartKind::launchAgent:
            return "LaunchAgents";
        case AutostartKind::launchDaemon:
            return "LaunchDaemons";
        case AutostartKind::backgroundTask:
            break;
    }
    return "Hintergrundobjekte";
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::AutostartSection>::operator()(const ostrakit::AutostartSection& value) const {
    return velmora::support::Hasher{}
        .add(value.kind)
        .add(value.items)
        .add(value.severities.byRecordID({}, value.items))
        .value();
}
