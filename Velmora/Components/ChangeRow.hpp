#pragma once

#include <functional>
#include <string_view>

#include <QTimer>
#include <QWidget>

#include "Ostrakit/History/HistoryEvent.hpp"
#include "Support/Date.hpp"

class QLabel;

namespace velmora::app {

class ElidingLabel;
class SymbolLabel;

// One line of a list of changes: the kind's symbol, the change's title (semibold while unread), how long
// ago it was detected (counted from the start of the current minute), and its body in at most two lines.
// The time is refreshed at each minute boundary while the row is visible, and not otherwise.
class ChangeRow : public QWidget {
    Q_OBJECT
  public:
    using Now = std::function<velmora::support::Date()>;

    // `now` defaults to the system clock.
    explicit ChangeRow(const ostrakit::HistoryEvent& event, Now now = {}, QWidget* parent = nullptr);

    const ostrakit::HistoryEvent& event() const { return event_; }

    // "plus.circle.fill" green, "minus.circle.fill" grey, "pencil.circle.fill" orange.
    static std::string_view symbolName(ostrakit::ChangeEvent::Kind kind);

    QString titleText() const;
    QString bodyText() const;
    QString timeText() const;
    bool isTitleBold() const;
    bool isTicking() const { return ticker_.isActive(); }
    // Milliseconds until the next redraw of the time; -1 while not ticking.
    int untilNextTick() const { return ticker_.remainingTime(); }

    // Shows the time anew from the clock.
    void refreshTime();
    // The moment the relative times count from: the start of the minute `now` lies in.
    static velmora::support::Date minuteStart(velmora::support::Date now);

  signals:
    // The time was shown anew, and with it the row's accessible name (title, time, body).
    void shownTextChanged();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void scheduleNextTick();

    ostrakit::HistoryEvent event_;
    Now now_;
    QTimer ticker_;
    ElidingLabel* title_;
    QLabel* time_;
    ElidingLabel* body_;
};

}  // namespace velmora::app
