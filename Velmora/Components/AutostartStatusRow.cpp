#include "Velmora/Components/AutostartStatusRow.hpp"

#include <QHBoxLayout>

#include "Velmora/Components/BadgeCapsule.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"

namespace velmora::app {

AutostartStatusRow::AutostartStatusRow(const std::vector<ostrakit::AutostartStatus>& statuses, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("autostartStatusRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    statuses_ = statuses;
    rebuild();
}

QColor AutostartStatusRow::color(ostrakit::AutostartStatus status) {
    return ostrakit::isMuted(status) ? Palette::secondaryText() : Palette::green();
}

void AutostartStatusRow::setStatuses(const std::vector<ostrakit::AutostartStatus>& statuses) {
    if (statuses == statuses_) {
        return;
    }
    statuses_ = statuses;
    rebuild();
}

void AutostartStatusRow::rebuild() {
    while (QLayoutItem* item = layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const ostrakit::AutostartStatus status : statuses_) {
        layout()->addWidget(
            new BadgeCapsule(PlainText::from(ostrakit::text(status)), color(status), std::nullopt, this));
    }
    // An empty row must not even leave its spacing behind in the owner's layout; a row that was never
    // hidden is not shown here, which would open it as a window of its own.
    if (statuses_.empty()) {
        hide();
        hiddenWhileEmpty_ = true;
    } else if (hiddenWhileEmpty_) {
        hiddenWhileEmpty_ = false;
        show();
    }
}

QList<BadgeCapsule*> AutostartStatusRow::capsules() const {
    return findChildren<BadgeCapsule*>(Qt::FindDirectChildrenOnly);
}

}  // namespace velmora::app
