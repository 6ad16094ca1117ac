#pragma once

#include <optional>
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
    enum class RowKind { receiptsHeader, receipt, eventsHeader, event, loadMore };

    struct Row {
        RowKind kind = RowKind::event;
        // The change of an event row.
        std::optional<ostrakit::HistoryEvent> event;
        // The receipt of a receipt row, or the receipt that belongs to an event row's change.
        std::optional<ostrakit::ReceiptEntry> receipt;
        // A load-more row while a page is loading.
        bool isLoading = false;

        // Kind and the event's or receipt's identifier; stays while the row's data changes.
        std::string key() const;
        friend bool operator==(const Row&, const Row&) = default;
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

    // Applies the rows as the smallest change to the current ones.
    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return rows_; }
    const Row& row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    std::vector<Row> rows_;
};

}  // namespace velmora::app
