#include "Velmora/Screens/AutostartItemRow.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "Ostrakit/Presentation/AutostartStatus.hpp"
#include "Velmora/Components/AutostartStatusRow.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/RecordBadgesRow.hpp"
#include "Velmora/Components/TextStyle.hpp"
#include "Velmora/Screens/AutostartItemIcon.hpp"
#include "Velmora/Screens/AutostartListModel.hpp"

namespace velmora::app {

AutostartItemRow::AutostartItemRow(const ostrakit::AutostartItem& item,
                                   const std::vector<ostrakit::RecordBadge>& badges, AppIconCache* icons,
                                   QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("autostartItemRow"));
    // The list underneath selects; the row only draws.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(AutostartListModel::accessibleText(item, badges));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(10);
    icon_ = new AutostartItemIcon(item, 28, icons, this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    label_ = new ElidingLabel(PlainText::isolated(item.label), 1, Qt::ElideMiddle, this);
    label_->setObjectName(QStringLiteral("autostartRowLabel"));
    // The list takes the focus and the clicks; the row's texts are only drawn.
    label_->setCopyable(false);
    column->addWidget(label_);
    if (const auto line = AutostartListModel::secondLine(item); !line.isEmpty()) {
        secondLine_ = new ElidingLabel(line, 1, Qt::ElideMiddle, this);
        secondLine_->setObjectName(QStringLiteral("autostartRowSecondLine"));
        secondLine_->setCopyable(false);
        TextStyle::apply(secondLine_, TextStyle::Kind::caption);
        Palette::dim(secondLine_);
        column->addWidget(secondLine_);
    }
    auto* capsules = new QHBoxLayout;
    capsules->setSpacing(4);
    statusRow_ = new AutostartStatusRow(ostrakit::statuses(item), this);
    capsules->addWidget(statusRow_);
    badges_ = new RecordBadgesRow(badges, this);
    capsules->addWidget(badges_);
    capsules->addStretch(1);
    column->addLayout(capsules);
    row->addLayout(column, 1);
}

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
