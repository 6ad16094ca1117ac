/*
 * Builds one list row: the icon on the left, then a column with a middle-elided label, an optional
 * dimmed caption line, and a flow layout holding the status group and the badge group of capsules.
 * The row ignores the mouse and carries the same accessible text the list model reports.
 * wrappedCapsulesHeight repeats that layout from text sizes alone, so it must use the same
 * margins, icon size, spacing and group order as the constructor. setSelected recolours only the
 * second line, and linkButton wraps a row in a flat clickable button.
 */
#include "Velmora/Screens/AutostartItemRow.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "Ostrakit/Presentation/AutostartStatus.hpp"
#include "Velmora/Components/AutostartStatusRow.hpp"
#include "Velmora/Components/BadgeCapsule.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/FlowLayout.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/RecordBadgesRow.hpp"
#include "Velmora/Components/TextStyle.hpp"
#include "Velmora/Screens/AutostartItemIcon.hpp"
#include "Velmora/Screens/AutostartListModel.hpp"

namespace velmora::app {

namespace {

// Used both by the constructor and by wrappedCapsulesHeight; a change here moves the drawn row and
// the computed height together.
constexpr int horizontalMargin = 4;
constexpr int verticalMargin = 2;
constexpr int iconSize = 28;
constexpr int iconSpacing = 10;

}  // namespace

AutostartItemRow::AutostartItemRow(const ostrakit::AutostartItem& item,
                                   const std::vector<ostrakit::RecordBadge>& badges, AppIconCache* icons,
                                   QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("autostartItemRow"));
    // The list underneath selects; the row only draws.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The same text the list model returns for AccessibleTextRole, so the row and its list entry
    // are read alike.
    setAccessibleName(AutostartListModel::accessibleText(item, badges));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(horizontalMargin, verticalMargin, horizontalMargin, verticalMargin);
    row->setSpacing(iconSpacing);
    icon_ = new AutostartItemIcon(item, iconSize, icons, this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    label_ = new ElidingLabel(PlainText::isolated(item.label), 1, Qt::ElideMiddle, this);
    label_->setObjectName(QStringLiteral("autostartRowLabel"));
    // The list takes the focus and the clicks; the row's texts are only drawn.
    label_->setCopyable(false);
    column->addWidget(label_);
    // The second label is created only for a non-empty line; otherwise secondLine_ stays null,
    // which setSelected and secondLine() check.
    if (const auto line = AutostartListModel::secondLine(item); !line.isEmpty()) {
        secondLine_ = new ElidingLabel(line, 1, Qt::ElideMiddle, this);
        secondLine_->setObjectName(QStringLiteral("autostartRowSecondLine"));
        secondLine_->setCopyable(false);
        TextStyle::apply(secondLine_, TextStyle::Kind::caption);
        Palette::dim(secondLine_);
        column->addWidget(secondLine_);
    }
    // Where one line has no room for every capsule they go on in the next: the statuses and the badges
    // each as a group where it fits on a line, capsule by capsule where it does not. A capsule is never
    // cut; the texts above lose their middle instead.
    auto* capsules = new FlowLayout(CapsuleRow::spacing, CapsuleRow::lineSpacing);
    statusRow_ = new AutostartStatusRow(ostrakit::statuses(item), this);
    badges_ = new RecordBadgesRow(badges, this);
    for (CapsuleRow* group : std::initializer_list<CapsuleRow*>{statusRow_, badges_}) {
        // Maximum keeps each group no wider than its hint, so the flow layout can place both
        // groups side by side when they fit.
        group->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        capsules->addWidget(group);
    }
    column->addLayout(capsules);
    row->addLayout(column, 1);
}

int AutostartItemRow::wrappedCapsulesHeight(const ostrakit::AutostartItem& item,
                                            const std::vector<ostrakit::RecordBadge>& badges, int width) {
    // The room left for capsules beside the icon: a width of 300 gives 300 − 8 − 28 − 10 = 254.
    const int lineWidth = width - 2 * horizontalMargin - iconSize - iconSpacing;
    const QFont font = BadgeCapsule::capsuleFont(QApplication::font());
    std::vector<QSize> statuses;
    for (const ostrakit::AutostartStatus status : ostrakit::statuses(item)) {
        statuses.push_back(BadgeCapsule::sizeFor(PlainText::from(ostrakit::text(status)), false, font));
    }
    std::vector<QSize> marks;
    for (const ostrakit::RecordBadge& badge : badges) {
        marks.push_back(BadgeCapsule::sizeFor(PlainText::from(badge.title()),
                                              RecordBadgeView::symbol(badge).has_value(), font));
    }
    // As the row's layout places them: each group on one line where it fits, else wrapped inside itself.
    std::vector<QSize> groups;
    // Statuses first and then badges, the order in which the constructor adds the groups; an empty
    // group takes no place, as it adds nothing to the line.
    for (const auto& group : {statuses, marks}) {
        if (group.empty()) {
            continue;
        }
        const QSize line = FlowLayout::oneLine(group, CapsuleRow::spacing);
        // A group that fits keeps its one-line size. A wider one, say 300 against 254, takes the
        // full 254 and the height of its own wrapped lines.
        groups.push_back(
            line.width() <= lineWidth
                ? line
                : QSize(lineWidth, FlowLayout::height(FlowLayout::arrange(
                                       group, lineWidth, CapsuleRow::spacing, CapsuleRow::lineSpacing))));
    }
    const int oneLine = FlowLayout::oneLine(groups, CapsuleRow::spacing).height();
    const int wrapped = FlowLayout::height(
        FlowLayout::arrange(groups, lineWidth, CapsuleRow::spacing, CapsuleRow::lineSpacing));
    // The extra height is the groups' wrapped height minus one line of both side by side. When
    // everything fits on one line the two are equal and the result is 0.
    return std::max(0, wrapped - oneLine);
}

void AutostartItemRow::setSelected(bool selected) {
    if (secondLine_ == nullptr) {
        return;
    }
    // The list draws the selection under the row; the dimmed line would fade into it.
    Palette::setTextColor(secondLine_, selected ? Palette::onSelection(Palette::secondaryText(), palette())
                                                : Palette::secondaryText());
}

// The row inside is transparent to the mouse, so a click anywhere over it reaches the button.
QPushButton* AutostartItemRow::linkButton(const ostrakit::AutostartItem& item,
                                          const std::vector<ostrakit::RecordBadge>& badges, AppIconCache* icons,
                                          QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(QStringLiteral("In „Autostart“ zeigen"));
    auto* content = new QHBoxLayout(button);
    content->setContentsMargins(4, 2, 4, 2);
    auto* row = new AutostartItemRow(item, badges, icons, button);
    button->setAccessibleName(row->accessibleName());
    content->addWidget(row);
    // Taken from the layout's hint so the button is never shorter than the row with its margins.
    button->setMinimumHeight(content->sizeHint().height());
    return button;
}

QString AutostartItemRow::label() const {
    return label_->fullText();
}

QString AutostartItemRow::secondLine() const {
    return secondLine_ ? secondLine_->fullText() : QString();
}

}  // namespace velmora::app
