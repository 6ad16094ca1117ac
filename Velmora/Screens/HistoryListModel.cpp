/*
 * Flattens the history screen's data into a single-column list model of typed rows and updates it
 * with as few change notifications as it can. content builds the rows: restorable receipts under
 * their header, then every event that passes the filter with its matched receipt, then an optional
 * load-more row. setRows compares the new rows with the shown ones by key, keeps a matching prefix
 * and suffix in place, and replaces only the middle with one removal and one insertion, so rows
 * that stay keep their position in the view. contentFor reuses shared event copies from cache_
 * across renders, whereas the Input overload builds without a cache.
 */
#include "Velmora/Screens/HistoryListModel.hpp"

#include <algorithm>

#include "Ostrakit/History/ChangeDescription.hpp"
#include "Velmora/Components/PlainText.hpp"

namespace velmora::app {

// Receipts and events are keyed by their own id; every other kind is keyed by kind alone with an
// empty id, so two rows of such a kind would share a key.
HistoryListModel::RowKey HistoryListModel::Row::key() const {
    switch (kind) {
        case RowKind::receipt:
            return {kind, receipt->id};
        case RowKind::event:
            return {kind, event->id};
        default:
            return {kind, {}};
    }
}

bool HistoryListModel::Row::showsTheSameAs(const Row& other) const {
    // Read state only counts when both rows hold an event; receipts match when both are absent or
    // their ids agree. Any other change, e.g. an event's text with the same read state, is stored
    // by setRows but not signalled.
    const bool sameRead = !event || !other.event || event->isRead == other.event->isRead;
    const bool sameReceipt = receipt.has_value() == other.receipt.has_value() &&
                             (!receipt || receipt->id == other.receipt->id);
    return kind == other.kind && sameRead && sameReceipt && isLoading == other.isLoading;
}

HistoryListModel::HistoryListModel(QObject* parent) : QAbstractListModel(parent) {}

HistoryListModel::Content HistoryListModel::content(const Input& input) {
    // Passes a null cache, so every matching event is copied anew.
    return content(nullptr, input.events, input.receipts, input.receiptsByEvent, input.hasMore, input.isLoading, input.filter,
                   input.now);
}

HistoryListModel::Content HistoryListModel::contentFor(const std::vector<ostrakit::HistoryEvent>& events,
                                                       const std::vector<ostrakit::ReceiptEntry>& receipts,
                                                       const ostrakit::RestoreMatching::ReceiptsByEvent& receiptsByEvent,
                                                       bool hasMore, bool isLoading,
                                                       const ostrakit::HistoryFilter& filter, velmora::support::Date now) {
    // Events no longer loaded leave the cache, so it never holds more than the history does.
    if (cache_.size() > events.size() + events.size() / 2 + 100) {
        // The limit is 1.5 times the event count plus 100: with 200 events the cache is dropped
        // once it holds more than 400 entries, and the next render copies every matching event
        // again.
        cache_.clear();
    }
    return content(&cache_, events, receipts, receiptsByEvent, hasMore, isLoading, filter, now);
}

HistoryListModel::Content HistoryListModel::content(EventCache* cache, const std::vector<ostrakit::HistoryEvent>& events,
                                                    const std::vector<ostrakit::ReceiptEntry>& receipts,
                                                    const ostrakit::RestoreMatching::ReceiptsByEvent& receiptsByEvent,
                                                    bool hasMore, bool isLoading, const ostrakit::HistoryFilter& filter,
                                                    velmora::support::Date now) {
    Content content;
    // The filter picks the receipts, and only they decide whether the receipts section and the
    // events header appear.
    const auto ownReceipts = filter.restorableReceipts(receipts, receiptsByEvent, now);
    if (!ownReceipts.empty()) {
        // Header and receipt rows carry no event; the last field is the loading flag, which only
        // the load-more row sets.
        content.rows.push_back({RowKind::receiptsHeader, nullptr, std::nullopt, false});
        for (const ostrakit::ReceiptEntry& receipt : ownReceipts) {
            content.rows.push_back({RowKind::receipt, nullptr, receipt, false});
        }
        // The changes get their header only beside the receipts' section.
        content.rows.push_back({RowKind::eventsHeader, nullptr, std::nullopt, false});
    }
    // Every rendering looks at every loaded event, so each is copied once, and only when it matches.
    content.rows.reserve(content.rows.size() + events.size() + 1);
    bool anyMatching = false;
    for (const ostrakit::HistoryEvent& event : events) {
        // A filtered-out event adds no row and does not count toward anyMatching.
        if (!filter.matches(event, now)) {
            continue;
        }
        anyMatching = true;
        std::optional<ostrakit::ReceiptEntry> receipt;
        if (const auto found = receiptsByEvent.find(event.id); found != receiptsByEvent.end()) {
            receipt = found->second;
        }
        std::shared_ptr<const ostrakit::HistoryEvent> shared;
        if (cache != nullptr) {
            auto& cached = (*cache)[event.id];
            // A cached copy is renewed only when its read state differs; an event with the same id
            // and read state keeps the older copy.
            if (!cached || cached->isRead != event.isRead) {
                cached = std::make_shared<const ostrakit::HistoryEvent>(event);
            }
            shared = cached;
        } else {
            shared = std::make_shared<const ostrakit::HistoryEvent>(event);
        }
        content.rows.push_back({RowKind::event, std::move(shared), std::move(receipt), false});
    }
    // The oldest loaded event decides, whether or not it passes the filter.
    const ostrakit::HistoryEvent* oldest = events.empty() ? nullptr : &events.back();
    // Load-more appears only when the source has more and the filter says older events could still
    // match; isLoading marks it busy.
    if (hasMore && filter.mayHaveMore(oldest, now)) {
        content.rows.push_back({RowKind::loadMore, nullptr, std::nullopt, isLoading});
    }
    // Empty only when nothing is shown and nothing more can load; e.g. no matching events with
    // hasMore set is not empty, even when the filter adds no load-more row.
    content.isEmpty = !anyMatching && ownReceipts.empty() && !hasMore;
    return content;
}

void HistoryListModel::setRows(std::vector<Row> rows) {
    std::vector<RowKey> keys;
    keys.reserve(rows.size());
    for (const Row& row : rows) {
        keys.push_back(row.key());
    }
    const std::size_t oldCount = rows_.size();
    const std::size_t newCount = rows.size();
    std::size_t prefix = 0;
    // Length of the run of equal keys from the start.
    while (prefix < oldCount && prefix < newCount && rows_[prefix].key() == keys[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    // Both bounds leave out the prefix, so prefix and suffix never overlap; e.g. old A B C against
    // new A C gives prefix 1, suffix 1, one row removed and none inserted.
    while (suffix < oldCount - prefix && suffix < newCount - prefix &&
           rows_[oldCount - 1 - suffix].key() == keys[newCount - 1 - suffix]) {
        ++suffix;
    }
    // Rows that stay keep their place; only their data may change.
    auto updateKept = [this, &rows](std::size_t oldIndex, std::size_t newIndex) {
        const bool same = rows_[oldIndex].showsTheSameAs(rows[newIndex]);
        // The data is always replaced, but dataChanged fires only when showsTheSameAs says the
        // view would differ.
        rows_[oldIndex] = std::move(rows[newIndex]);
        if (!same) {
            const QModelIndex changed = index(static_cast<int>(oldIndex));
            emit dataChanged(changed, changed);
        }
    };
    for (std::size_t i = 0; i < prefix; ++i) {
        updateKept(i, i);
    }
    // Suffix rows are updated before the middle is removed, while their old indices still hold.
    for (std::size_t i = 0; i < suffix; ++i) {
        updateKept(oldCount - 1 - i, newCount - 1 - i);
    }
    const std::size_t removed = oldCount - prefix - suffix;
    if (removed > 0) {
        // The old middle leaves in one removal and the new middle arrives in one insertion at the
        // same index, so a reordered middle shows as remove then insert, never as a move.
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
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    // An invalid index, a child index or a row past the end yields an empty value instead of
    // reading outside rows_.
    if (!index.isValid() || index.parent().isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& current = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case rowKindRole:
            return static_cast<int>(current.kind);
        case keyRole: {
            const RowKey key = current.key();
            // The key is the kind's number, a colon and the id's uuid string; rows keyed by kind
            // alone all carry the empty id's string.
            return QString::number(static_cast<int>(key.kind)) + QLatin1Char(':') +
                   QString::fromStdString(key.id.uuidString());
        }
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            switch (current.kind) {
                case RowKind::receiptsHeader:
                    return QStringLiteral("Wiederherstellbar");
                case RowKind::eventsHeader:
                    return QStringLiteral("Änderungen");
                case RowKind::loadMore:
                    return QStringLiteral("Ältere Änderungen laden");
                case RowKind::resultBanner:
                case RowKind::loadError:
                    // Their widgets say what they show.
                    return {};
                case RowKind::receipt:
                    // Receipt rows show their label, event rows the title of their change
                    // description.
                    return PlainText::isolated(current.receipt->label);
                case RowKind::event:
                    return PlainText::from(ostrakit::ChangeDescription::of(current.event->event).title);
            }
            // Reached only for a kind the switch does not list.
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
