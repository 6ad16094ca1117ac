#include "Ostrakit/Presentation/AutostartSection.hpp"

#include "Support/Hasher.hpp"

namespace ostrakit {

AutostartSection::AutostartSection(AutostartKind kind, std::vector<SharedAutostartItem> items,
                                   const SeverityIndex& severities)
    : kind(kind), items(std::move(items)) {
    if (severities.isEmpty()) {
        return;
    }
    for (const AutostartItem& item : this->items) {
        std::string id = item.id();
        if (const auto severity = severities.severity(id)) {
            this->severities.byRecordID.insert_or_assign(std::move(id), *severity);
        }
    }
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
    return velmora::support::Hasher{}.add(value.kind).add(value.items).add(value.severities).value();
}
