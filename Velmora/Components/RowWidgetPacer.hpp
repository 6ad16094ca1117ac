#pragma once

#include <chrono>
#include <functional>

#include <QObject>

namespace velmora::app {

// Gives the rows of a list that has just been shown their widgets a few at a time: each turn of the event
// loop fills rows until its share of time is spent and leaves the rest to the next turn, so that showing
// a screen for the first time is never one long pause. Rows not yet filled draw their plain title
// meanwhile. Once every row in view has its widget the list fills synchronously again (scrolling,
// resizing, a new scan), until it is shown anew.
class RowWidgetPacer : public QObject {
    Q_OBJECT
  public:
    // Gives the next row in view that has none its widget; false when every row in view has one.
    using FillNext = std::function<bool()>;

    static constexpr std::chrono::microseconds turnShare{4000};

    explicit RowWidgetPacer(FillNext fillNext, QObject* parent = nullptr);

    // The list has been shown: its rows are filled from the next turn on.
    void listShown();
    // Whether rows are still being filled turn by turn; the list's own fills wait for them meanwhile.
    bool isPacing() const { return pacing_; }

  private:
    void fillSome();

    FillNext fillNext_;
    bool pacing_ = false;
    bool queued_ = false;
};

}  // namespace velmora::app
