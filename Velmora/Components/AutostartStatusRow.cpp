/*
 * Turns a list of autostart statuses into one capsule per status, coloured by whether the status
 * is muted, and rebuilds them only when the list changes.
 */
#include "Velmora/Components/AutostartStatusRow.hpp"

#include "Velmora/Components/BadgeCapsule.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"

namespace velmora::app {

AutostartStatusRow::AutostartStatusRow(const std::vector<ostrakit::AutostartStatus>& statuses, QWidget* parent)
    : CapsuleRow(parent), statuses_(statuses) {
    setObjectName(QStringLiteral("autostartStatusRow"));
    rebuild();
}

QColor AutostartStatusRow::color(ostrakit::AutostartStatus status) {
    return ostrakit::isMuted(status) ? Palette::secondaryText() : Palette::green();
}

void AutostartStatusRow::setStatuses(const std::vector<ostrakit::AutostartStatus>& statuses) {
    // An equal list keeps the existing capsules instead of deleting and recreating them.
    if (statuses == statuses_) {
        return;
    }
    statuses_ = statuses;
    rebuild();
}

void AutostartStatusRow::rebuild() {
    std::vector<BadgeCapsule*> capsules;
    for (const ostrakit::AutostartStatus status : statuses_) {
        // Each new capsule has no symbol; setCapsules takes it over and deletes the previous ones.
        capsules.push_back(new BadgeCapsule(PlainText::from(ostrakit::text(status)), color(status), std::nullopt));
    }
    setCapsules(capsules);
}

}  // namespace velmora::app
