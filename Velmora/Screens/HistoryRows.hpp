#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "Ostrakit/History/HistoryEvent.hpp"
#include "Ostrakit/History/ReceiptEntry.hpp"
#include "Support/Date.hpp"

class QLabel;
class QPushButton;
class QTimer;

namespace ostrakit {
class ActionRunner;
}

namespace velmora::app {

class BusyIndicator;
class ChangeRow;
class ElidingLabel;

// A row of the history list as assistive technology reads it: one element that says what the row shows
// (its accessible name) and holds the row's controls, nothing else: its symbols and the texts that make
// up the name are not read again one by one.
class HistoryListRow : public QWidget {
    Q_OBJECT
  public:
    explicit HistoryListRow(QWidget* parent = nullptr);
    // The controls a reader reaches inside the row, the shown ones only, in reading order.
    virtual QWidgetList accessibleControls() const { return {}; }
};

// The state of one receipt's restore control, read from the runner on every refresh.
enum class RestoreButtonState { ready, blocked, restoring };

// Offers the restore of one receipt; while that very restore runs it turns into a small spinner
// ("Wird wiederhergestellt"). Another running action only disables it: the runner holds the helper
// lock for the whole action. Keeps nothing but the receipt; its owner calls refresh() whenever the
// runner changed.
class RestoreButton : public QWidget {
    Q_OBJECT
  public:
    RestoreButton(ostrakit::ReceiptEntry entry, const ostrakit::ActionRunner& actions, std::function<void()> action,
                  QWidget* parent = nullptr);

    static RestoreButtonState state(const ostrakit::ReceiptEntry& entry, const ostrakit::ActionRunner& actions);
    RestoreButtonState state() const { return state(entry_, actions_); }
    const ostrakit::ReceiptEntry& entry() const { return entry_; }
    QPushButton* button() const { return button_; }
    BusyIndicator* progress() const { return progress_; }
    // The button, or the spinner while this restore runs.
    QWidget* shownControl() const;
    void refresh();

  private:
    ostrakit::ReceiptEntry entry_;
    const ostrakit::ActionRunner& actions_;
    QPushButton* button_ = nullptr;
    BusyIndicator* progress_ = nullptr;
};

// One recorded change: the change row, tinted while unread, and the restore offer when a removal
// receipt belongs to it.
class HistoryEventRow : public HistoryListRow {
    Q_OBJECT
  public:
    using Now = std::function<velmora::support::Date()>;

    HistoryEventRow(const ostrakit::HistoryEvent& event, std::optional<ostrakit::ReceiptEntry> receipt,
                    const ostrakit::ActionRunner& actions,
                    std::function<void(const ostrakit::ReceiptEntry&)> restore, Now now = {},
                    QWidget* parent = nullptr);

    const ostrakit::HistoryEvent& event() const { return event_; }
    ChangeRow* changeRow() const { return changeRow_; }
    // Absent for a change without a receipt.
    RestoreButton* restoreButton() const { return restoreButton_; }
    bool isTinted() const { return !event_.isRead; }
    void refresh();
    QWidgetList accessibleControls() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ostrakit::HistoryEvent event_;
    ChangeRow* changeRow_;
    RestoreButton* restoreButton_ = nullptr;
};

// A removal receipt that no listed change carries: the label, when and from which domain it was
// removed, and the restore offer.
class RestorableReceiptRow : public HistoryListRow {
    Q_OBJECT
  public:
    using Now = std::function<velmora::support::Date()>;

    RestorableReceiptRow(ostrakit::ReceiptEntry entry, const ostrakit::ActionRunner& actions,
                         std::function<void()> restore, Now now = {}, QWidget* parent = nullptr);

    // "Entfernt <relative time> · System|Benutzer".
    static QString removalLine(const ostrakit::ReceiptEntry& entry, velmora::support::Date now);

    const ostrakit::ReceiptEntry& entry() const { return entry_; }
    QString labelText() const;
    QString removalText() const;
    RestoreButton* restoreButton() const { return restoreButton_; }
    void refresh();
    QWidgetList accessibleControls() const override;
    // Shows the removal time anew from the clock.
    void refreshTime();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void scheduleNextTick();

    ostrakit::ReceiptEntry entry_;
    Now now_;
    ElidingLabel* label_;
    QLabel* removal_;
    RestoreButton* restoreButton_ = nullptr;
    QTimer* ticker_;
};

// Below the changes while older ones may exist: a link that loads the next page, or a spinner while a
// page is loading, so no second load can be started from here.
class LoadMoreRow : public HistoryListRow {
    Q_OBJECT
  public:
    LoadMoreRow(bool isLoading, std::function<void()> loadMore, QWidget* parent = nullptr);

    void setLoading(bool isLoading);
    bool isLoading() const { return isLoading_; }
    QPushButton* button() const { return button_; }
    QWidgetList accessibleControls() const override;

  private:
    bool isLoading_ = false;
    QPushButton* button_ = nullptr;
    BusyIndicator* progress_ = nullptr;
};

// What failed when the history was last loaded, verbatim, beside a warning symbol, both in the
// secondary colour.
class LoadErrorRow : public HistoryListRow {
    Q_OBJECT
  public:
    explicit LoadErrorRow(QWidget* parent = nullptr);

    void setText(const QString& text);
    QLabel* label() const { return label_; }

  private:
    QLabel* label_;
};

}  // namespace velmora::app
