#include "Velmora/Screens/PermissionGroupRow.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Velmora/Components/AppIconView.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/ServiceIconView.hpp"
#include "Velmora/Screens/GrantBadges.hpp"
#include "Velmora/Screens/PermissionStyle.hpp"

namespace velmora::app {

PermissionGroupRow::PermissionGroupRow(const PermissionsModel::Row& row, AppIconCache& icons, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("groupRow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(8, 2, 8, 2);
    line->setSpacing(10);
    if (row.app) {
        line->addWidget(new AppIconView(icons, *row.app, iconSize, this));
    } else if (row.service) {
        line->addWidget(new ServiceIconView(*row.service, iconSize, this));
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = PlainText::label(row.title, this);
    title->setObjectName(QStringLiteral("groupTitle"));
    texts->addWidget(title);
    auto* subtitle = PlainText::label(row.subtitle, this);
    subtitle->setObjectName(QStringLiteral("groupSubtitle"));
    PermissionStyle::caption(subtitle);
    // One line each: a long text is cut, the whole of it is in the tooltip.
    subtitle->setMinimumWidth(1);
    title->setMinimumWidth(1);
    subtitle->setToolTip(PlainText::toolTip(row.subtitle));
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    line->addSpacing(8);
    line->addWidget(GrantBadges::badgesRow(row.badges, this));
}

}  // namespace velmora::app
