#pragma once

#include <vector>

#include <QWidget>

class QPushButton;

#include "Ostrakit/Presentation/RecordBadges.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"

namespace velmora::app {

class AppIconCache;
class AutostartItemIcon;
class AutostartStatusRow;
class ElidingLabel;
class RecordBadgesRow;

// The row of one autostart item in the list: its icon, its label, the owner's name or else the program,
// and the status and badge capsules. It is read as one element and leaves clicks to the list.
class AutostartItemRow : public QWidget {
    Q_OBJECT
  public:
    AutostartItemRow(const ostrakit::AutostartItem& item, const std::vector<ostrakit::RecordBadge>& badges,
                     AppIconCache* icons, QWidget* parent = nullptr);

    // The row inside a flat button that takes the clicks over its whole rectangle, for the panes that
    // lead from an item to its place in the autostart section. The button is read as the row.
    static QPushButton* linkButton(const ostrakit::AutostartItem& item,
                                   const std::vector<ostrakit::RecordBadge>& badges, AppIconCache* icons,
                                   QWidget* parent);

    // How much higher than with one line of capsules the row is at `width`, where its capsules wrap;
    // worked out from the item alone, so that the list sizes rows that have no widget yet.
    static int wrappedCapsulesHeight(const ostrakit::AutostartItem& item,
                                     const std::vector<ostrakit::RecordBadge>& badges, int width);

    // Draws the row for a selected row of the list or an unselected one.
    void setSelected(bool selected);

    QString label() const;
    // Empty when the row has no second line.
    QString secondLine() const;
    AutostartItemIcon* icon() const { return icon_; }
    AutostartStatusRow* statusRow() const { return statusRow_; }
    RecordBadgesRow* badgesRow() const { return badges_; }

  private:
    AutostartItemIcon* icon_;
    ElidingLabel* label_;
    ElidingLabel* secondLine_ = nullptr;
    AutostartStatusRow* statusRow_;
    RecordBadgesRow* badges_;
};

}  // namespace velmora::app
