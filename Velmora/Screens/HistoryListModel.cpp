#include "Velmora/Screens/HistoryListModel.hpp"

#include <algorithm>

#include "Ostrakit/Presentation/ChangeDescription.hpp"
#include "Velmora/Components/PlainText.hpp"

namespace velmora::app {

std::string HistoryListModel::Row::key() const {
    switch (kind) {
        case RowKind::receiptsHeader:
            return "receipts";
        case RowKind::eventsHeader:
            return "events";
        case RowKind::loadMore:
            return "more";
        case RowKind::receipt:
            return "receipt:" + receipt->id.uuidString();
        case RowKind::event:
            return "event:" + event->id.uuidString();
    }
    return {};
}

HistoryListModel::HistoryListModel(QObject* parent) : QAbstractListModel(parent) {}

HistoryListModel::Content HistoryListModel::content(const Input& input) {
    Content content;
    const auto matching = input.filter.apply(input.events, input.now);
    const auto ownReceipts = input.filter.restorableReceipts(input.receipts, input.receiptsByEvent, input.now);
    if (!ownReceipts.empty()) {
        content.rows.push_back({RowKind::receiptsHeader, std::nullopt, std::nullopt, false});
        for (const ostrakit::ReceiptEntry& receipt : ownReceipts) {
            content.rows.push_back({RowKind::receipt, std::nullopt, receipt, false});
        }
        // The changes get their header only beside the receipts' section.
        content.rows.push_back({RowKind::eventsHeader, std::nullopt, std::nullopt, false});
    }
    for (const ostrakit::HistoryEvent& event : matching) {
        std::optional<ostrakit::ReceiptEntry> receipt;
        if (const auto found = input.receiptsByEvent.find(event.id); found != input.receiptsByEvent.end()) {
            receipt = found->second;
        }
        content.rows.push_back({RowKind::event, event, std::move(receipt), false});
    }
    // The oldest loaded event decides, whether or not it passes the filter.
    const ostrakit::HistoryEvent* oldest = input.events.empty() ? nullptr : &input.events.back();
    if (input.hasMore && input.filter.mayHaveMore(oldest, input.now)) {
        content.rows.push_back({RowKind::loadMore, std::nullopt, std::nullopt, input.isLoading});
    }
    content.isEmpty = matching.empty() && ownReceipts.empty() && !input.hasMore;
    return content;
}

void HistoryListModel::setRows(std::vector<Row> rows) {
    const std::size_t oldCount = rows_.size();
    const std::size_t newCount = rows.size();
    std::size_t prefix = 0;
    while (prefix < oldCount && prefix < newCount && rows_[prefix].key() == rows[prefix].key()) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix &&
           rows_[oldCount - 1 - suffix].key() == rows[newCount - 1 - suffix].key()) {
        ++suffix;
    }
    // Rows that stay keep their place; only their data may change.
    auto updateKept = [this, &rows](std::size_t oldIndex, std::size_t newIndex) {
        if (!(rows_[oldIndex] == rows[newIndex])) {
            rows_[oldIndex] = rows[newIndex];
            const QModelIndex changed = index(static_cast<int>(oldIndex));
            emit dataChanged(changed, changed);
        }
    };
    for (std::size_t i = 0; i < prefix; ++i) {
        updateKept(i, i);
    }
    for (std::size_t i = 0; i < suffix; ++i) {
        updateKept(oldCount - 1 - i, newCount - 1 - i);
    }
    const std::size_t removed = oldCount - prefix - suffix;
    if (removed > 0) {
        beginRemoveRows({}, static_cast<int>(prefix), static_cast<int>(prefix + removed - 1));
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(prefix),
                    rows_.begin() + static_cast<std::ptrdiff_t>(prefix + removed));
        endRemoveRows();
    }
    const std::size_t inserted = newCount - prefix - suffix;
    if (inserted > 0) {
        beginInsertRows({}, static_cast<int>(prefix), static_cast<int>(prefix + inserted - 1));
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(prefix),
                     std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(prefix)),
                     std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(prefix + inserted)));
        endInsertRows();
    }
}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.parent().isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& current = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case rowKindRole:
            return static_cast<int>(current.kind);
        case keyRole:
            return QString::fromStdString(current.key());
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            switch (current.kind) {
                case RowKind::receiptsHeader:
                    return QStringLiteral("Wiederherstellbar");
                case RowKind::eventsHeader:
                    return QStringLiteral("Änderungen");
                case RowKind::loadMore:
                    return QStringLiteral("Ältere Änderungen laden");
                case RowKind::receipt:
                    return PlainText::from(current.receipt->label);
                case RowKind::event:
                    return PlainText::from(ostrakit::ChangeDescription::of(current.event->event).title);
            }
            return {};
        default:
            return {};
    }
}

Qt::ItemFlags HistoryListModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.parent().isValid() || index.row() >= rowCount()) {
        return Qt::NoItemFlags;
    }
    // A list without selection: rows are shown, their controls are what the user works with.
    return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

}  // namespace velmora::app
