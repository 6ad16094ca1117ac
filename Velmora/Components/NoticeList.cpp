/*
 * Builds a column of warning rows, one per notice and in list order, and rebuilds it whenever the
 * list changes. Each row is a `NoticeRow` holding a triangle and a dimmed eliding label of at most
 * three lines. Each row is read as one static text named by its shown message.
 */
#include "Velmora/Components/NoticeList.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Components/TextStyle.hpp"
#include "Velmora/Desktop/CombinedAccessible.hpp"

namespace velmora::app {

namespace {

// One notice, read as its text: the triangle only repeats in colour that it is a warning.
class NoticeRow final : public QWidget {
  public:
    NoticeRow(const QString& text, QWidget* parent) : QWidget(parent) {
        CombinedAccessible::install<NoticeRow, QAccessible::StaticText>();
        // The accessible name is the processed text, the same string the row's label shows.
        setAccessibleName(text);
    }
};

}  // namespace

NoticeList::NoticeList(const QStringList& notices, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("noticeList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    TextStyle::apply(this, TextStyle::Kind::callout);
    // The Minimum vertical policy lets the list grow to fit its rows.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setNotices(notices);
}

void NoticeList::setNotices(const QStringList& notices) {
    // Skips the rebuild only when the list is unchanged and the layout still holds one row per
    // notice. An empty list matched by an empty layout returns here too.
    if (notices == notices_ && layout()->count() == notices.size()) {
        return;
    }
    notices_ = notices;
    while (QLayoutItem* item = layout()->takeAt(0)) {
        // Deleting each item's widget removes the old row with its symbol and label. Deleting the
        // item frees the layout entry.
        delete item->widget();
        delete item;
    }
    for (const QString& notice : notices_) {
        const QString shown = PlainText::message(notice);
        auto* row = new NoticeRow(shown, this);
        row->setObjectName(QStringLiteral("notice"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(new SymbolLabel("exclamationmark.triangle.fill", Palette::orange(),
                                        QFontMetrics(font()).ascent() + 2, row),
                        0, Qt::AlignTop);
        auto* text = new ElidingLabel(shown, maximumLines, Qt::ElideRight, row);
        text->setObjectName(QStringLiteral("noticeText"));
        text->setCopyable(false);
        text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        Palette::dim(text);
        line->addWidget(text, 1);
        layout()->addWidget(row);
    }
}

QList<ElidingLabel*> NoticeList::texts() const {
    // Finds the labels by object name among all descendants, so it returns each row's text label.
    return findChildren<ElidingLabel*>(QStringLiteral("noticeText"));
}

}  // namespace velmora::app
