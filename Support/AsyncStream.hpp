#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "Support/ContinuousClock.hpp"
#include "Support/DeadlineWait.hpp"

namespace velmora::support {

// How many values a stream holds for its consumer: all of them, or only the newest, which replaces one
// that was not taken yet (a slow reader never works through stale values).
enum class StreamBuffering { unbounded, newest };

// A stream of values from producers on any thread to exactly one consumer, the asynchronous stream of
// the platform's concurrency model. The producers hold Continuations; the consumer holds the stream.
//
// The stream terminates once: when a producer finishes it (the consumer still reads what is buffered,
// then the end), when the last Continuation is gone (the same), or when the consumer leaves: it is
// destroyed, or a read is stopped through its stop token (what is buffered is dropped). Termination
// runs the handler installed with Continuation::onTermination, on the thread that terminated the
// stream and outside every lock of the stream; the handler is released right after, so what it owns
// (the producer's resources, typically) goes with it.
template <class T>
class AsyncStream {
    struct Channel {
        std::mutex mutex;
        std::condition_variable_any changed;
        StreamBuffering buffering = StreamBuffering::unbounded;
        std::deque<T> buffer;
        bool finished = false;    // no value will come any more
        bool terminated = false;  // the termination handler has been taken to run
        std::function<void()> onTermination;

        // Call with the lock held; run the result after releasing it.
        std::function<void()> terminateLocked(bool dropBuffer) {
            finished = true;
            if (dropBuffer) {
                buffer.clear();
            }
            changed.notify_all();
            if (terminated) {
                return {};
            }
            terminated = true;
            return std::exchange(onTermination, nullptr);
        }

        void terminate(bool dropBuffer) {
            std::function<void()> handler;
            {
                std::lock_guard lock(mutex);
                handler = terminateLocked(dropBuffer);
            }
            if (handler) {
                handler();
            }
        }
    };

    // Shared by all copies of one Continuation; the last copy gone finishes the stream.
    struct Producer {
        std::shared_ptr<Channel> channel;
        ~Producer() { channel->terminate(false); }
    };

  public:
    class Continuation {
      public:
        Continuation() = default;

        // False when the stream no longer takes values (finished, or the consumer left); the value is
        // dropped then.
        bool yield(T value) const {
            Channel& channel = *producer_->channel;
            std::lock_guard lock(channel.mutex);
            if (channel.finished) {
                return false;
            }
            if (channel.buffering == StreamBuffering::newest) {
                channel.buffer.clear();
            }
            channel.buffer.push_back(std::move(value));
            channel.changed.notify_all();
            return true;
        }

        // The consumer reads what is buffered, then the end. Later calls do nothing.
        void finish() const { producer_->channel->terminate(false); }

        // Replaces an earlier handler. On a stream that has terminated already it runs at once.
        void onTermination(std::function<void()> handler) const {
            Channel& channel = *producer_->channel;
            {
                std::lock_guard lock(channel.mutex);
                if (!channel.terminated) {
                    channel.onTermination = std::move(handler);
                    return;
                }
            }
            if (handler) {
                handler();
            }
        }

        // Values waiting for the consumer.
        std::size_t buffered() const {
            std::lock_guard lock(producer_->channel->mutex);
            return producer_->channel->buffer.size();
        }

        bool isTerminated() const {
            std::lock_guard lock(producer_->channel->mutex);
            return producer_->channel->terminated;
        }

      private:
        friend class AsyncStream;
        explicit Continuation(std::shared_ptr<Producer> producer) : producer_(std::move(producer)) {}
        std::shared_ptr<Producer> producer_;
    };

    static std::pair<AsyncStream, Continuation> make(StreamBuffering buffering) {
        auto channel = std::make_shared<Channel>();
        channel->buffering = buffering;
        auto producer = std::make_shared<Producer>();
        producer->channel = channel;
        return {AsyncStream(std::move(channel)), Continuation(std::move(producer))};
    }

    AsyncStream() = default;
    AsyncStream(AsyncStream&& other) noexcept : channel_(std::exchange(other.channel_, nullptr)) {}
    AsyncStream& operator=(AsyncStream&& other) noexcept {
        if (this != &other) {
            leave();
            channel_ = std::exchange(other.channel_, nullptr);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { leave(); }

    // The next value; absent at the end, and when `stop` is requested before a value is taken, which
    // ends the stream for good as if the consumer had left.
    std::optional<T> next(std::stop_token stop = {}) {
        if (!channel_) {
            return std::nullopt;
        }
        std::unique_lock lock(channel_->mutex);
        channel_->changed.wait(lock, stop, [&] { return !channel_->buffer.empty() || channel_->finished; });
        return takeLocked(lock, stop);
    }

    // As next(stop), and absent as well when the deadline on `clock` comes first; the stream goes on
    // then (ended() tells the two apart).
    std::optional<T> next(ContinuousInstant deadline, const ContinuousClock& clock, std::stop_token stop = {}) {
        if (!channel_) {
            return std::nullopt;
        }
        std::unique_lock lock(channel_->mutex);
        waitUntil(channel_->changed, lock, deadline, clock, stop,
                  [&] { return !channel_->buffer.empty() || channel_->finished; });
        return takeLocked(lock, stop);
    }

    // Nothing buffered and nothing more to come.
    bool ended() const {
        if (!channel_) {
            return true;
        }
        std::lock_guard lock(channel_->mutex);
        return channel_->finished && channel_->buffer.empty();
    }

  private:
    explicit AsyncStream(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

    std::optional<T> takeLocked(std::unique_lock<std::mutex>& lock, const std::stop_token& stop) {
        if (stop.stop_requested()) {
            std::function<void()> handler = channel_->terminateLocked(true);
            lock.unlock();
            if (handler) {
                handler();
            }
            return std::nullopt;
        }
        if (channel_->buffer.empty()) {
            return std::nullopt;
        }
        std::optional<T> value(std::move(channel_->buffer.front()));
        channel_->buffer.pop_front();
        return value;
    }

    void leave() {
        if (channel_) {
            channel_->terminate(true);
            channel_.reset();
        }
    }

    std::shared_ptr<Channel> channel_;
};

}  // namespace velmora::support
