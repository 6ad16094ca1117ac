#include "Velmora/Components/CapsuleRow.hpp"

#include <QHBoxLayout>

#include "Velmora/Components/BadgeCapsule.hpp"

namespace velmora::app {

CapsuleRow::CapsuleRow(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleRow::setCapsules(const std::vector<BadgeCapsule*>& capsules) {
    while (QLayoutItem* item = layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (BadgeCapsule* capsule : capsules) {
        capsule->setParent(this);
        layout()->addWidget(capsule);
        layout()->setAlignment(capsule, Qt::AlignVCenter);
    }
    // A row that was never hidden is not shown here: that would open it as a window of its own.
    if (capsules.empty()) {
        hide();
        hiddenWhileEmpty_ = true;
    } else if (hiddenWhileEmpty_) {
        hiddenWhileEmpty_ = false;
        show();
    }
}

QList<BadgeCapsule*> CapsuleRow::capsules() const {
    return findChildren<BadgeCapsule*>(Qt::FindDirectChildrenOnly);
}

}  // namespace velmora::app
