/*
 * Turns a whole plan into a report in which every item is skipped for one reason, and hashes
 * report parts consistently with their defaulted equality. Each hash adds the same fields that
 * equality compares.
 */
#include "Ostrakit/Actions/RemovalReport.hpp"

#include "Support/Hasher.hpp"

namespace ostrakit {

RemovalReport skippedReport(const RemovalPlan& plan, const std::string& reason, bool automationDenied) {
    RemovalReport report;
    for (const PermissionGrant& grant : plan.grants) {
        // Grants, autostart items and files keep their order from the plan.
        report.entries.push_back(
            {RemovalReport::Subject::grant(grant), RemovalReport::Result::skipped(reason)});
    }
    for (const AutostartItem& item : plan.autostartItems) {
        report.entries.push_back(
            {RemovalReport::Subject::autostartItem(item), RemovalReport::Result::skipped(reason)});
    }
    for (const LeftoverCandidate& file : plan.files) {
        report.entries.push_back(
            {RemovalReport::Subject::file(file), RemovalReport::Result::skipped(reason)});
    }
    // Passed through as given; the skipped entries are filled in either way.
    report.automationDenied = automationDenied;
    return report;
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::RemovalReport::Subject>::operator()(
    const ostrakit::RemovalReport::Subject& value) const {
    velmora::support::Hasher hasher;
    // The index is hashed before the payload, so subjects of different kinds are kept apart in the
    // hash.
    hasher.add(value.value.index());
    std::visit([&](const auto& payload) { hasher.add(payload); }, value.value);
    return hasher.value();
}

std::size_t std::hash<ostrakit::RemovalReport::Result>::operator()(
    const ostrakit::RemovalReport::Result& value) const {
    // Kind and message are both hashed; a done result has an empty message.
    return velmora::support::Hasher{}.add(static_cast<int>(value.kind)).add(value.message).value();
}

std::size_t std::hash<ostrakit::RemovalReport::Entry>::operator()(
    const ostrakit::RemovalReport::Entry& value) const {
    return velmora::support::Hasher{}.add(value.subject).add(value.result).value();
}

std::size_t std::hash<ostrakit::RemovalReport>::operator()(const ostrakit::RemovalReport& value) const {
    return velmora::support::Hasher{}.add(value.entries).add(value.automationDenied).value();
}
