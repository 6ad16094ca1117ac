/*
 * Turns record badges into coloured capsules and keeps a row of them in step with a badge list.
 * Colour and symbol are chosen from the badge's kind and, for review badges, from its severity.
 * setBadges rebuilds the capsules only when the list actually differs.
 */
#include "Velmora/Components/RecordBadgesRow.hpp"

#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"

namespace velmora::app {

using ostrakit::RecordBadge;
using Severity = ostrakit::RiskFinding::Severity;

QColor RecordBadgeView::color(const RecordBadge& badge) {
    if (const auto* review = std::get_if<RecordBadge::Review>(&badge.value)) {
        // A high review badge is red; low and medium ones are orange.
        return review->severity == Severity::high ? Palette::red() : Palette::orange();
    }
    // Any badge that is neither a review badge nor a new one is dimmed.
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
            // High leaves the switch and falls through to the octagon returned below.
            break;
    }
    return "exclamationmark.octagon.fill";
}

RecordBadgeView::RecordBadgeView(const RecordBadge& badge, QWidget* parent)
    : BadgeCapsule(PlainText::from(badge.title()), color(badge), symbol(badge), parent), badge_(badge) {
    setObjectName(QStringLiteral("recordBadge"));
    // The spoken name comes from the badge's accessibility text, not from the shown title.
    setAccessibleName(PlainText::from(badge.accessibilityText()));
}

RecordBadgesRow::RecordBadgesRow(const std::vector<RecordBadge>& badges, QWidget* parent)
    : CapsuleRow(parent), badges_(badges) {
    setObjectName(QStringLiteral("recordBadgesRow"));
    rebuild();
}

void RecordBadgesRow::setBadges(const std::vector<RecordBadge>& badges) {
    // An equal list keeps the existing capsules.
    if (badges == badges_) {
        return;
    }
    badges_ = badges;
    rebuild();
}

void RecordBadgesRow::rebuild() {
    std::vector<BadgeCapsule*> views;
    for (const RecordBadge& badge : badges_) {
        // Each view is made without a parent and handed to setCapsules in badge order.
        views.push_back(new RecordBadgeView(badge));
    }
    setCapsules(views);
}

QList<RecordBadgeView*> RecordBadgesRow::views() const {
    return findChildren<RecordBadgeView*>(Qt::FindDirectChildrenOnly);
}

}  // namespace velmora::app
