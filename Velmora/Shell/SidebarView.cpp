/*
 * Shows the main window's sections as a single-selection list. Each row stores its section in
 * sectionRole and an unread count in badgeRole, and a local delegate paints that count as a badge.
 * The current row is the chosen section, and its changes emit selectionChanged. followSelection
 * keeps the selection and the current row together.
 */
#include "Velmora/Shell/SidebarView.hpp"

#include <QPainter>
#include <QStyledItemDelegate>

#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/SymbolIcons.hpp"

namespace velmora::app {

namespace {

// Paints the row as usual and the count as a rounded badge at its trailing edge.
class BadgeDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        // A missing count, or one of 0 or less, leaves the standard row with no badge.
        const qlonglong count = index.data(SidebarView::badgeRole).toLongLong();
        if (count <= 0) {
            return;
        }
        const QString text = QLocale().toString(count);
        QFont font = option.font;
        // The badge text is drawn at 85 % of the row's font size.
        font.setPointSizeF(font.pointSizeF() * 0.85);
        const QFontMetrics metrics(font);
        const int height = metrics.height() + 2;
        // The width is the text width plus 10 px, and never less than the height, so a short count
        // gets a circle. At a metrics height of 14 the badge is 16 high, and a text 7 px wide
        // gives max(16, 17) = 17.
        const int width = std::max(height, metrics.horizontalAdvance(text) + 10);
        // The badge ends 8 px inside the row's right edge and is centred vertically on the row.
        const QRect badge(option.rect.right() - width - 8, option.rect.center().y() - height / 2, width,
                          height);
        // save/restore keeps the pen, brush and font set here from reaching later painting with
        // the same painter.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Palette::separator());
        // A radius of half the height turns the short ends into semicircles.
        painter->drawRoundedRect(badge, height / 2.0, height / 2.0);
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(badge, Qt::AlignCenter, text);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Rows are at least 28 px high, even when the style asks for less.
        size.setHeight(std::max(size.height(), 28));
        return size;
    }
};

}  // namespace

SidebarView::SidebarView(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("sidebar"));
    setAccessibleName(QStringLiteral("Bereiche"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new BadgeDelegate(this));
    setIconSize(QSize(18, 18));
    setFrameShape(QFrame::NoFrame);
    // There is one row per section, in allCases order. Each row stores its section as an int, and
    // itemFor finds rows by that role, not by position.
    for (const MainSection section : support::allCases<MainSection>()) {
        auto* item = new QListWidgetItem(SymbolIcons::icon(symbolName(section), Palette::accent(), 18),
                                         title(section), this);
        item->setData(sectionRole, static_cast<int>(section));
        item->setData(badgeRole, 0);
        item->setData(Qt::AccessibleTextRole, title(section));
    }
    // This is set before the connection below, so the first row's selection emits no
    // selectionChanged.
    setCurrentRow(0);
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0) {
            // Never without a selection: a click into the empty space keeps the section.
            return;
        }
        emit selectionChanged(selection());
    });
    // The highlighted row is the section. Assistive technology chooses a row by selecting it (a row's
    // toggle action, the list's row selection), which leaves the current row where it was; the current
    // row follows so that the section's screen comes with the highlight.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection&) { followSelection(selected); });
}

void SidebarView::followSelection(const QItemSelection& selected) {
    const QModelIndexList chosen = selected.indexes();
    if (!chosen.isEmpty()) {
        // With several indexes the last one becomes current. The comparison skips a
        // setCurrentIndex that would change nothing.
        if (chosen.back() != currentIndex()) {
            setCurrentIndex(chosen.back());
        }
        return;
    }
    // Taking the highlight off the only row leaves the section chosen, and its row highlighted.
    if (!selectionModel()->hasSelection() && currentIndex().isValid()) {
        selectionModel()->select(currentIndex(), QItemSelectionModel::Select);
    }
}

MainSection SidebarView::selection() const {
    const auto* item = currentItem();
    // With no current item the answer is overview.
    return item == nullptr ? MainSection::overview
                           : static_cast<MainSection>(item->data(sectionRole).toInt());
}

void SidebarView::setSelection(MainSection section) {
    // The null check is needed because with no current item selection() already reports overview.
    // Without it, setSelection(overview) would do nothing.
    if (selection() != section || currentItem() == nullptr) {
        setCurrentItem(itemFor(section));
    }
}

QListWidgetItem* SidebarView::itemFor(MainSection section) const {
    // This is a linear search by sectionRole, and it returns nullptr when no row carries the
    // section.
    for (int row = 0; row < count(); ++row) {
        if (item(row)->data(sectionRole).toInt() == static_cast<int>(section)) {
            return item(row);
        }
    }
    return nullptr;
}

void SidebarView::setUnreadCount(std::int64_t count) {
    QListWidgetItem* history = itemFor(MainSection::history);
    // A negative count is stored as 0, which paints no badge.
    history->setData(badgeRole, static_cast<qlonglong>(std::max<std::int64_t>(count, 0)));
    // For 3 unread, the accessible text is the history title followed by ", 3 ungelesen". At 0 or
    // less it is the title alone.
    history->setData(Qt::AccessibleTextRole, count > 0
                                                 ? title(MainSection::history) + QStringLiteral(", ") +
                                                       QLocale().toString(static_cast<qlonglong>(count)) +
                                                       QStringLiteral(" ungelesen")
                                                 : title(MainSection::history));
}

std::int64_t SidebarView::badge(MainSection section) const {
    // Reads back the count stored in badgeRole.
    return itemFor(section)->data(badgeRole).toLongLong();
}

}  // namespace velmora::app
