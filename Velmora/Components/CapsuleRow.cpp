#include "Velmora/Components/CapsuleRow.hpp"

#include "Velmora/Components/BadgeCapsule.hpp"
#include "Velmora/Components/FlowLayout.hpp"

namespace velmora::app {

CapsuleRow::CapsuleRow(QWidget* parent) : QWidget(parent) {
    new FlowLayout(spacing, lineSpacing, this);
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
