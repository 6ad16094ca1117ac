#pragma once

#include <memory>
#include <optional>
#include <unordered_map>
#include <string>
#include <vector>

#include <QAbstractListModel>

#include "Ostrakit/History/HistoryEvent.hpp"
#include "Ostrakit/History/ReceiptEntry.hpp"
#include "Ostrakit/History/RestoreMatching.hpp"
#include "Ostrakit/Presentation/HistoryFilter.hpp"
#include "Support/Date.hpp"

namespace velmora::app {

// The rows of the history list, worked out from what the history has loaded and the filter: the
// receipts listed on their own under "Wiederherstellbar", the matching changes (under "Änderungen"
// when that section is there), and the load-more row while older changes may still match. Only the
// loaded events are looked at; nothing here reads a store.
//
// A new set of rows is applied as the smallest change to the old one (rows are known by kind and
// identifier), so loading an older page only inserts its rows and marking everything read only
// changes the rows' data: the view never rebuilds rows that stayed.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    // The result banner and the load error are the list's first rows when there are any; the view
    // puts them in front of the content, which only ever holds the other kinds.
    enum class RowKind { receiptsHeader, receipt, eventsHeader, event, loadMore, resultBanner, loadError };

    // Identifies a row while its data changes: the kind and the event's or receipt's identifier.
    struct RowKey {
        RowKind kind = RowKind::event;
        velmora::support::UUID id;
        friend bool operator==(const RowKey&, const RowKey&) = default;
    };

    struct Row {
        RowKind kind = RowKind::event;
        // The change of an event row; shared with the cache that spares copying it on every redraw.
        std::shared_ptr<const ostrakit::HistoryEvent> event;
        // The receipt of a receipt row, or the receipt that belongs to an event row's change.
        std::optional<ostrakit::ReceiptEntry> receipt;
        // A load-more row while a page is loading.
        bool isLoading = false;

        RowKey key() const;
        // Whether what the row shows differs. A stored change never changes but for its read flag, so
        // two rows of the same key compare by that flag, their receipts and the loading flag only.
        bool showsTheSameAs(const Row& other) const;
    };

    struct Input {
        std::vector<ostrakit::HistoryEvent> events;
        std::vector<ostrakit::ReceiptEntry> receipts;
        ostrakit::RestoreMatching::ReceiptsByEvent receiptsByEvent;
        bool hasMore = false;
        bool isLoading = false;
        ostrakit::HistoryFilter filter;
        velmora::support::Date now;
    };

    // The rows' copies of the loaded events by identifier. A stored event changes only in its read flag,
    // so a redraw copies only events it has not seen or whose flag changed.
    using EventCache = std::unordered_map<velmora::support::UUID, std::shared_ptr<const ostrakit::HistoryEvent>>;

    // What the list is to show for the input, and whether the empty state is due.
    struct Content {
        std::vector<Row> rows;
        // No matching change, no receipt on its own, and no older page to hope for.
        bool isEmpty = false;
    };

    static constexpr int rowKindRole = Qt::UserRole + 1;
    static constexpr int keyRole = Qt::UserRole + 2;

    explicit HistoryListModel(QObject* parent = nullptr);

    static Content content(const Input& input);
    // The same, reading the history's lists where they are; `cache` may be null.
    static Content content(EventCache* cache, const std::vector<ostrakit::HistoryEvent>& events,
                           const std::vector<ostrakit::ReceiptEntry>& receipts,
                           const ostrakit::RestoreMatching::ReceiptsByEvent& receiptsByEvent, bool hasMore,
                           bool isLoading, const ostrakit::HistoryFilter& filter, velmora::support::Date now);

    // Applies the rows as the smallest change to the current ones.
    void setRows(std::vector<Row> rows);
    // The rows for the history's lists as they are now, sharing this model's event copies.
    Content contentFor(const std::vector<ostrakit::HistoryEvent>& events,
                       const std::vector<ostrakit::ReceiptEntry>& receipts,
                       const ostrakit::RestoreMatching::ReceiptsByEvent& receiptsByEvent, bool hasMore,
                       bool isLoading, const ostrakit::HistoryFilter& filter, velmora::support::Date now);
    const std::vector<Row>& rows() const { return rows_; }
    const Row& row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    std::vector<Row> rows_;
    EventCache cache_;
};

}  // namespace velmora::app
