#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "Ostrakit/History/HistoryEvent.hpp"
#include "Ostrakit/Monitoring/UserNotifying.hpp"
#include "Support/ContinuousClock.hpp"
#include "Support/SerialExecutor.hpp"

namespace ostrakit {

// Turns freshly stored change events into notifications. The first event of a burst opens a window of
// fixed length on the continuous clock; everything that arrives until it closes joins it without
// moving its end. Then the batch goes out: up to `individualLimit` events as one notification each (the
// event's id as identifier, its own destination), more as one summary ("summary-" + the first id,
// leading to the history).
//
// An actor: its state lives on its own SerialExecutor. Posting runs on a second one, outside it, so
// events keep arriving while a batch is handed to the notifier; each window sleeps on a thread of its
// own, which a flush joins. A window task delivers only while no flush and no newer window came in
// between (windowID), so a task whose sleep ended just before flushNow() delivers nothing twice.
//
// Destroying the notifier delivers what is still pending at once rather than dropping it: the window
// would otherwise keep the notifier alive, and a destructor should not wait out ten seconds. A window
// the clock cannot time delivers at once as well (logged), rather than holding its events until the
// next flush.
class ChangeNotifier {
  public:
    static constexpr std::chrono::seconds standardWindow{10};
    static constexpr int standardIndividualLimit = 3;

    ChangeNotifier(std::shared_ptr<UserNotifying> notifier, std::chrono::nanoseconds window,
                   int individualLimit, std::shared_ptr<const velmora::support::ContinuousClock> clock);
    ~ChangeNotifier();
    ChangeNotifier(const ChangeNotifier&) = delete;
    ChangeNotifier& operator=(const ChangeNotifier&) = delete;

    // Ready once the events are pending. An empty list opens no window.
    std::future<void> enqueue(std::vector<HistoryEvent> events);
    // Ends the open window without waiting and delivers what is pending. Ready once every event that
    // was pending, and every batch already being posted, has been handed to the notifier.
    std::future<void> flushNow();

  private:
    // Runs on executor_. `done` runs after the batch (and every earlier one) has been posted.
    void flush(std::function<void()> done);
    static void deliver(UserNotifying& notifier, const std::vector<HistoryEvent>& batch, int individualLimit);

    const std::shared_ptr<UserNotifying> notifier_;
    const std::chrono::nanoseconds window_;
    const int individualLimit_;
    const std::shared_ptr<const velmora::support::ContinuousClock> clock_;
    std::vector<HistoryEvent> pending_;
    // Not joinable while no window is open.
    std::jthread windowTask_;
    std::int64_t windowID_ = 0;
    // Declared last so that they go first: the executor's last work posts to delivery, and delivery
    // uses the notifier.
    velmora::support::SerialExecutor delivery_;
    velmora::support::SerialExecutor executor_;
};

}  // namespace ostrakit
