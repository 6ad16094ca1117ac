/*
 * Test doubles for the monitoring code: a helper that polls on real time, a read of an AsyncStream
 * that does not wait, a clock that can be made to throw, a file-system watcher the test feeds by
 * hand, and scan triggers the test drives. FakeWatcher and FakeTriggers hand out AsyncStreams and
 * keep each stream's continuation under their own mutex. A test thread can then yield into, finish
 * or inspect a stream that the code under test reads on another thread. The termination handlers
 * registered on those continuations lock that same mutex, so a stream must not be finished while
 * the mutex is held.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Ostrakit/Monitoring/FileSystemWatching.hpp"
#include "Ostrakit/Monitoring/ScanTriggering.hpp"
#include "Support/ContinuousClock.hpp"

namespace ostrakit::testing {

// Polls `condition` on real time, as a bound only: true once it holds, false after `limit`.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // The deadline is fixed once, so time spent inside a slow condition counts against the limit
    // too. The condition is checked before the time, so one that already holds returns true even
    // with a zero limit.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // Once past the deadline it returns false without checking the condition one more time.
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        // Sleeping 1 ms between polls means the condition runs at most about a thousand times a
        // second.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A stream value that is there right now, without waiting.
template <class T>
std::optional<T> available(velmora::support::AsyncStream<T>& stream) {
    // One static const clock is shared by every call; its current instant goes to next() as the
    // deadline, together with the clock itself.
    static const velmora::support::ManualContinuousClock stopped;
    return stream.next(stopped.now(), stopped);
}

// A manual clock that fails while asked to, as a collaborator that should not fail still might.
class BreakableClock final : public velmora::support::ContinuousClock {
  public:
    // While failing is set, reading the time throws; otherwise the inner manual clock answers, so
    // tests move time through inner.
    velmora::support::ContinuousInstant now() const override {
        if (failing) {
            throw std::runtime_error("Uhr kaputt");
        }
        return inner.now();
    }
    // Sleeper links go to the inner clock even while failing is set; only now() breaks.
    velmora::support::SleeperLink sleeperLink(std::stop_source wake, velmora::support::ContinuousInstant deadline) const override {
        return inner.sleeperLink(std::move(wake), deadline);
    }

    velmora::support::ManualContinuousClock inner;
    // Atomic, so a test can switch the failure on or off while other threads read the clock.
    std::atomic<bool> failing{false};
};

// A watcher whose changes the test reports; remembers what each call asked to watch and whether its
// stream is still read. Without a call number, the first call is meant.
class FakeWatcher final : public FileSystemWatching {
  public:
    using FileSystemWatching::watch;

    velmora::support::AsyncStream<std::string> watch(const std::vector<std::string>& paths,
                                                     const std::vector<std::string>& files,
                                                     const std::vector<std::string>& shallowPaths) override {
        // The stream is made before the lock and before the failure check, so a failing call still
        // builds one but hands nothing out.
        auto [stream, continuation] =
            velmora::support::AsyncStream<std::string>::make(velmora::support::StreamBuffering::newest);
        std::lock_guard lock(mutex_);
        // Counted before the failure check, so calls() includes calls that threw, while watches_
        // holds only those that returned. After one failed call, calls() is 2 once the next call
        // succeeds, but that call is call 0 for change() and paths().
        ++calls_;
        if (failing) {
            throw std::runtime_error("Beobachtung kaputt");
        }
        // The entry's index is its position among successful calls. The handler captures the index
        // rather than a reference because a later push_back may move the vector's elements.
        const std::size_t index = watches_.size();
        watches_.push_back(Watch{paths, files, shallowPaths, continuation, false});
        // This runs when the stream ends from either side and takes the mutex itself, which is why
        // end() finishes outside the lock.
        continuation.onTermination([this, index] {
            std::lock_guard innerLock(mutex_);
            watches_[index].terminated = true;
        });
        return std::move(stream);
    }

    // Waits up to eventually's default of ten seconds for that call's entry, and reports whether
    // it came.
    bool waitForWatch(std::size_t call = 0) {
        return eventually([this, call] {
            std::lock_guard lock(mutex_);
            return watches_.size() > call;
        });
    }
    // Waiting for the watch first lets a test report a change before the code under test has asked
    // to watch.
    void change(const std::string& path, std::size_t call = 0) {
        waitForWatch(call);
        std::lock_guard lock(mutex_);
        watches_[call].continuation.yield(path);
    }
    void end() {
        waitForWatch();
        // The continuation is copied out under the lock so that it can be finished without holding
        // it.
        std::optional<velmora::support::AsyncStream<std::string>::Continuation> continuation;
        {
            std::lock_guard lock(mutex_);
            continuation = watches_.front().continuation;
        }
        // Outside the lock: the stream's end runs our termination handler.
        continuation->finish();
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    bool terminated(std::size_t call = 0) const {
        std::lock_guard lock(mutex_);
        // An unknown call number reads as not terminated rather than failing.
        return watches_.size() > call && watches_[call].terminated;
    }
    std::vector<std::string> paths(std::size_t call = 0) const {
        std::lock_guard lock(mutex_);
        // The getters return copies, and an empty list for a call that has not happened yet.
        return watches_.size() > call ? watches_[call].paths : std::vector<std::string>{};
    }
    std::vector<std::string> files(std::size_t call = 0) const {
        std::lock_guard lock(mutex_);
        return watches_.size() > call ? watches_[call].files : std::vector<std::string>{};
    }
    std::vector<std::string> shallowPaths(std::size_t call = 0) const {
        std::lock_guard lock(mutex_);
        return watches_.size() > call ? watches_[call].shallowPaths : std::vector<std::string>{};
    }

    // Makes watch() throw, as a watcher that should not fail still might.
    std::atomic<bool> failing{false};

  private:
    // One record per successful watch() call: its arguments, the continuation used to feed it, and
    // whether its stream has ended.
    struct Watch {
        std::vector<std::string> paths, files, shallowPaths;
        velmora::support::AsyncStream<std::string>::Continuation continuation;
        bool terminated = false;
    };

    mutable std::mutex mutex_;
    int calls_ = 0;
    std::vector<Watch> watches_;
};

// Triggers the test drives by hand: reasons are what the test sends; a request is counted and, while
// a consumer reads, sent as the manual reason.
class FakeTriggers final : public ScanTriggering {
  public:
    // Only the first call gets a live stream. Later calls get a stream finished at once, before
    // any termination handler is attached, so ended_, send() and manual requests all concern the
    // first consumer alone. Unbounded buffering keeps every reason sent before the consumer reads
    // it, which pending() counts.
    velmora::support::AsyncStream<ScanReason> reasons() override {
        auto [stream, continuation] =
            velmora::support::AsyncStream<ScanReason>::make(velmora::support::StreamBuffering::unbounded);
        std::lock_guard lock(mutex_);
        if (continuation_) {
            continuation.finish();
            return std::move(stream);
        }
        continuation_ = continuation;
        continuation.onTermination([this] {
            std::lock_guard innerLock(mutex_);
            ended_ = true;
        });
        return std::move(stream);
    }
    void requestScan() override {
        std::lock_guard lock(mutex_);
        // Counted whether or not anyone reads; the manual reason is only yielded once reasons()
        // has been called.
        ++requests_;
        if (continuation_) {
            continuation_->yield(ScanReason::manual());
        }
    }
    void scanEnded() override {
        std::lock_guard lock(mutex_);
        ++scansEnded_;
    }

    bool send(const ScanReason& reason) {
        std::lock_guard lock(mutex_);
        // False when there is no consumer yet; otherwise whatever yield reports.
        return continuation_ && continuation_->yield(reason);
    }
    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return continuation_ ? continuation_->buffered() : 0;
    }
    bool hasConsumer() const {
        std::lock_guard lock(mutex_);
        // continuation_ is never cleared, so this stays true after the consumer's stream has
        // ended; ended() tells those two states apart.
        return continuation_.has_value();
    }
    bool ended() const {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    int requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int scansEnded() const {
        std::lock_guard lock(mutex_);
        return scansEnded_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<velmora::support::AsyncStream<ScanReason>::Continuation> continuation_;
    bool ended_ = false;
    int requests_ = 0;
    int scansEnded_ = 0;
};

}  // namespace ostrakit::testing
