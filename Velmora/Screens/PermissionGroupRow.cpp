/*
 * Builds the widget for one list row from a PermissionsModel::Row. The line holds an app icon or a
 * service icon, then two one-line eliding labels, then the row's badges. The view builds each row
 * widget, then calls setSelected to match the list's selection. setSelected changes only the
 * colours of the two labels kept in title_ and subtitle_.
 */
#include "Velmora/Screens/PermissionGroupRow.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Velmora/Components/AppIconView.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/RecordBadgesRow.hpp"
#include "Velmora/Components/ServiceIconView.hpp"
#include "Velmora/Screens/PermissionStyle.hpp"

namespace velmora::app {

PermissionGroupRow::PermissionGroupRow(const PermissionsModel::Row& row, AppIconCache& icons, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("groupRow"));
    // Clicks and hovers pass through to the list view underneath, which handles selection; the
    // widget only paints its content.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(8, 2, 8, 2);
    line->setSpacing(10);
    // A row with neither an app nor a service gets no icon, and its texts start at the left
    // margin.
    if (row.app) {
        line->addWidget(new AppIconView(icons, *row.app, iconSize, this));
    } else if (row.service) {
        line->addWidget(new ServiceIconView(*row.service, iconSize, this));
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // One line each: a long text loses its end.
    auto* title = new ElidingLabel(row.title, 1, Qt::ElideRight, this);
    title->setObjectName(QStringLiteral("groupTitle"));
    title->setCopyable(false);
    texts->addWidget(title);
    auto* subtitle = new ElidingLabel(row.subtitle, 1, Qt::ElideRight, this);
    subtitle->setObjectName(QStringLiteral("groupSubtitle"));
    subtitle->setCopyable(false);
    PermissionStyle::caption(subtitle);
    texts->addWidget(subtitle);
    title_ = title;
    subtitle_ = subtitle;
    line->addLayout(texts, 1);
    line->addSpacing(8);
    line->addWidget(new RecordBadgesRow(row.badges, this));
    setAccessibleName(row.spokenText());
}

void PermissionGroupRow::setSelected(bool selected) {
    // Selected: both labels take the palette's highlighted-text colour. Unselected: the title
    // takes the primary colour and the subtitle the secondary one, so the subtitle's dim look
    // returns on deselection.
    const QColor text = selected ? palette().color(QPalette::HighlightedText) : Palette::primaryText();
    Palette::setTextColor(title_, text);
    Palette::setTextColor(subtitle_, selected ? text : Palette::secondaryText());
}

}  // namespace velmora::app
