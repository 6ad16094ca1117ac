#pragma once

#include <vector>

#include <QAbstractButton>
#include <QFrame>

#include "Ostrakit/History/HistoryEvent.hpp"
#include "Velmora/Components/ChangeRow.hpp"

class QVBoxLayout;
class QPushButton;

namespace velmora::app {

class MainWindowModel;

// A change row as one button: a click opens the record that changed.
class ChangeRowButton : public QAbstractButton {
    Q_OBJECT
  public:
    ChangeRowButton(const ostrakit::HistoryEvent& event, ChangeRow::Now now, QWidget* parent = nullptr);
    ChangeRow* row() const { return row_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ChangeRow* row_;
};

// The latest changes in a rounded box under the heading "Zuletzt geändert" with a link to the history.
// Each row opens its record through the window's model; the events come in the order to show.
class RecentChangesBox : public QWidget {
    Q_OBJECT
  public:
    RecentChangesBox(MainWindowModel* window, ChangeRow::Now now = {}, QWidget* parent = nullptr);

    void setEvents(const std::vector<ostrakit::HistoryEvent>& events);
    const std::vector<ostrakit::HistoryEvent>& events() const { return events_; }

    QList<ChangeRowButton*> rowButtons() const;
    int dividerCount() const;

  private:
    MainWindowModel* window_;
    ChangeRow::Now now_;
    std::vector<ostrakit::HistoryEvent> events_;
    QPushButton* showHistory_;
    QFrame* list_;
    QVBoxLayout* listLayout_;
};

}  // namespace velmora::app
