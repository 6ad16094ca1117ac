#include "Velmora/Components/RecordBadgesRow.hpp"

#include <QHBoxLayout>

#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"

namespace velmora::app {

using ostrakit::RecordBadge;
using Severity = ostrakit::RiskFinding::Severity;

QColor RecordBadgeView::color(const RecordBadge& badge) {
    if (const auto* review = std::get_if<RecordBadge::Review>(&badge.value)) {
        return review->severity == Severity::high ? Palette::red() : Palette::orange();
    }
    return badge.is<RecordBadge::New>() ? Palette::green() : Palette::secondaryText();
}

std::optional<std::string> RecordBadgeView::symbol(const RecordBadge& badge) {
    const auto* review = std::get_if<RecordBadge::Review>(&badge.value);
    if (review == nullptr) {
        return std::nullopt;
    }
    switch (review->severity) {
        case Severity::low:
            return "info.circle.fill";
        case Severity::medium:
            return "exclamationmark.triangle.fill";
        case Severity::high:
            break;
    }
    return "exclamationmark.octagon.fill";
}

RecordBadgeView::RecordBadgeView(const RecordBadge& badge, QWidget* parent)
    : BadgeCapsule(PlainText::from(badge.title()), color(badge), symbol(badge), parent), badge_(badge) {
    setObjectName(QStringLiteral("recordBadge"));
    setAccessibleName(PlainText::from(badge.accessibilityText()));
}

RecordBadgesRow::RecordBadgesRow(const std::vector<RecordBadge>& badges, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("recordBadgesRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    badges_ = badges;
    rebuild();
}

void RecordBadgesRow::setBadges(const std::vector<RecordBadge>& badges) {
    if (badges == badges_) {
        return;
    }
    badges_ = badges;
    rebuild();
}

void RecordBadgesRow::rebuild() {
    while (QLayoutItem* item = layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const RecordBadge& badge : badges_) {
        layout()->addWidget(new RecordBadgeView(badge, this));
    }
    // An empty row must not even leave its spacing behind in the owner's layout; a row that was never
    // hidden is not shown here, which would open it as a window of its own.
    if (badges_.empty()) {
        hide();
        hiddenWhileEmpty_ = true;
    } else if (hiddenWhileEmpty_) {
        hiddenWhileEmpty_ = false;
        show();
    }
}

QList<RecordBadgeView*> RecordBadgesRow::views() const {
    return findChildren<RecordBadgeView*>(Qt::FindDirectChildrenOnly);
}

}  // namespace velmora::app
