#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Support/AsyncStream.hpp"

namespace ostrakit {

// The fan-out of states to any number of subscribers. Each subscription is a stream that starts with
// the value given at subscription and then holds only the newest value not yet read, so a slow reader
// never holds up the sender and never works through stale values. Safe from any thread.
//
// The initial value is in the stream before the subscription becomes visible to send(): a value sent
// from another thread meanwhile can then only replace it, never be replaced by it.
template <class T>
class StateBroadcaster {
  public:
    using Stream = velmora::support::AsyncStream<T>;

    StateBroadcaster() : registry_(std::make_shared<Registry>()) {}
    StateBroadcaster(const StateBroadcaster&) = delete;
    StateBroadcaster& operator=(const StateBroadcaster&) = delete;

    // After finish(): a stream that yields `initial` and ends. A subscription ends, and leaves the
    // registry, when its stream is destroyed or a read of it is stopped.
    Stream subscribe(T initial) {
        auto [stream, continuation] = Stream::make(velmora::support::StreamBuffering::newest);
        continuation.yield(std::move(initial));
        std::int64_t id = 0;
        {
            std::lock_guard lock(registry_->mutex);
            if (registry_->isFinished) {
                continuation.finish();
                return std::move(stream);
            }
            id = registry_->nextID++;
            registry_->continuations.emplace(id, continuation);
        }
        // Installed after the registration: should the stream end in between (finish()), the handler
        // runs at once and finds its entry gone.
        continuation.onTermination([weak = std::weak_ptr<Registry>(registry_), id] {
            if (const auto registry = weak.lock()) {
                std::lock_guard lock(registry->mutex);
                registry->continuations.erase(id);
            }
        });
        return std::move(stream);
    }

    // Delivered outside the lock, so a subscriber's termination, which takes the lock, never waits on
    // a send.
    void send(const T& value) {
        std::vector<typename Stream::Continuation> targets;
        {
            std::lock_guard lock(registry_->mutex);
            targets.reserve(registry_->continuations.size());
            for (const auto& [id, continuation] : registry_->continuations) {
                targets.push_back(continuation);
            }
        }
        for (const auto& continuation : targets) {
            continuation.yield(value);
        }
    }

    // Ends every subscription for good: each reads what it holds, then the end.
    void finish() {
        std::map<std::int64_t, typename Stream::Continuation> ended;
        {
            std::lock_guard lock(registry_->mutex);
            registry_->isFinished = true;
            ended.swap(registry_->continuations);
        }
        for (const auto& [id, continuation] : ended) {
            continuation.finish();
        }
    }

    std::size_t subscriberCount() const {
        std::lock_guard lock(registry_->mutex);
        return registry_->continuations.size();
    }

  private:
    struct Registry {
        std::mutex mutex;
        std::int64_t nextID = 0;
        std::map<std::int64_t, typename Stream::Continuation> continuations;
        bool isFinished = false;
    };

    std::shared_ptr<Registry> registry_;
};

}  // namespace ostrakit
