#include "Ostrakit/Monitoring/ChangeNotifier.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Ostrakit/History/ChangeDescription.hpp"
#include "Ostrakit/Monitoring/NotificationDestination.hpp"
#include "Support/Log.hpp"
#include "Support/WorkerTurn.hpp"

namespace ostrakit {

namespace {

const velmora::support::Logger& logger() {
    static const velmora::support::Logger log(Ostrakit::subsystem(), "notifications");
    return log;
}

// The seam promises not to fail; should one still throw, the rest of the batch goes out all the same.
void post(UserNotifying& notifier, const ChangeDescription& text, const std::string& identifier,
          const NotificationDestination& destination) {
    velmora::support::runWorkerTurn(logger(), "Benachrichtigung nicht zugestellt", [&] {
        notifier.post(text.title, text.body, identifier, destination);
    });
}

}  // namespace

ChangeNotifier::ChangeNotifier(std::shared_ptr<UserNotifying> notifier, std::chrono::nanoseconds window,
                               int individualLimit,
                               std::shared_ptr<const velmora::support::ContinuousClock> clock)
    : notifier_(std::move(notifier)),
      window_(window),
      individualLimit_(individualLimit),
      clock_(std::move(clock)) {}

ChangeNotifier::~ChangeNotifier() {
    executor_.post([this] {
        windowTask_.request_stop();
        flush({});
    });
}

std::future<void> ChangeNotifier::enqueue(std::vector<HistoryEvent> events) {
    return executor_.submit([this, events = std::move(events)]() mutable {
        if (events.empty()) {
            return;
        }
        pending_.insert(pending_.end(), std::make_move_iterator(events.begin()),
                        std::make_move_iterator(events.end()));
        if (windowTask_.joinable()) {
            return;
        }
        const std::int64_t id = ++windowID_;
        // A window that cannot be timed would hold the events until the next flush: they go out at once.
        const bool opened = velmora::support::runWorkerTurn(logger(), "Sammelfenster nicht geöffnet", [&] {
            // The end is fixed here, on the executor: the window counts from the first event, however
            // late its thread gets to sleep.
            const auto end = clock_->now() + window_;
            windowTask_ = std::jthread([this, id, end](std::stop_token stop) {
                bool slept = false;
                if (!velmora::support::runWorkerTurn(logger(), "Sammelfenster nicht abgewartet",
                                                     [&] { slept = clock_->sleepUntil(end, stop); }) &&
                    !stop.stop_requested()) {
                    slept = true;
                }
                if (!slept) {
                    return;
                }
                executor_.post([this, id] {
                    if (windowID_ == id) {
                        flush({});
                    }
                });
            });
        });
        if (!opened) {
            flush({});
        }
    });
}

std::future<void> ChangeNotifier::flushNow() {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    executor_.post([this, done] {
        windowTask_.request_stop();
        flush([done] { done->set_value(); });
    });
    return future;
}

void ChangeNotifier::flush(std::function<void()> done) {
    std::vector<HistoryEvent> batch = std::exchange(pending_, {});
    ++windowID_;
    {
        // Its sleep has ended or was stopped, so this join is short; it never waits for the executor.
        const std::jthread finished = std::move(windowTask_);
    }
    delivery_.post(
        [notifier = notifier_, batch = std::move(batch), limit = individualLimit_, done = std::move(done)] {
            velmora::support::runWorkerTurn(logger(), "Benachrichtigungen nicht zugestellt",
                                            [&] { deliver(*notifier, batch, limit); });
            // Also after a failure: a flush waits for it.
            if (done) {
                done();
            }
        });
}

void ChangeNotifier::deliver(UserNotifying& notifier, const std::vector<HistoryEvent>& batch,
                             int individualLimit) {
    if (batch.empty()) {
        return;
    }
    if (batch.size() <= static_cast<std::size_t>(std::max(individualLimit, 0))) {
        for (const HistoryEvent& event : batch) {
            post(notifier, ChangeDescription::of(event.event), event.id.uuidString(),
                 NotificationDestination::forEvent(event.event));
        }
        return;
    }
    std::vector<ChangeEvent> events;
    events.reserve(batch.size());
    for (const HistoryEvent& event : batch) {
        events.push_back(event.event);
    }
    post(notifier, ChangeDescription::summarizing(events), "summary-" + batch.front().id.uuidString(),
         NotificationDestination{NotificationDestination::History{}});
}

}  // namespace ostrakit
