#pragma once

#include <vector>

#include <QWidget>

#include "Ostrakit/Presentation/RecordBadges.hpp"
#include "Velmora/Components/BadgeCapsule.hpp"
#include "Velmora/Components/CapsuleRow.hpp"

namespace velmora::app {

// One record badge as a capsule: "prüfen" orange (low: info symbol, medium: triangle) or red (high:
// octagon), "neu" green, "aufräumen" dimmed. Read aloud by the badge's accessibility text, so a review
// badge is heard with its severity, which the capsule does not show.
class RecordBadgeView : public BadgeCapsule {
    Q_OBJECT
  public:
    explicit RecordBadgeView(const ostrakit::RecordBadge& badge, QWidget* parent = nullptr);
    const ostrakit::RecordBadge& badge() const { return badge_; }

    static QColor color(const ostrakit::RecordBadge& badge);
    // Only review badges have one; its severity chooses it.
    static std::optional<std::string> symbol(const ostrakit::RecordBadge& badge);

  private:
    ostrakit::RecordBadge badge_;
};

// A record's badges side by side, in the order given.
class RecordBadgesRow : public CapsuleRow {
    Q_OBJECT
  public:
    explicit RecordBadgesRow(const std::vector<ostrakit::RecordBadge>& badges = {}, QWidget* parent = nullptr);

    void setBadges(const std::vector<ostrakit::RecordBadge>& badges);
    const std::vector<ostrakit::RecordBadge>& badges() const { return badges_; }
    QList<RecordBadgeView*> views() const;

  private:
    void rebuild();

    std::vector<ostrakit::RecordBadge> badges_;
};

}  // namespace velmora::app
