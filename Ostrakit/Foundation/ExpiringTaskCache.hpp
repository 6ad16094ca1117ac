#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "Support/Date.hpp"

namespace ostrakit {

// One run of some work whose value several callers await. Copies share the run; two tasks are the same
// exactly when they share it.
template <class Value>
class SharedTask {
  public:
    // Starts nothing: the first caller that waits runs the work on its own thread, with its own
    // priority; callers that wait meanwhile block until that run ends, and later ones get its value at
    // once. An exception from the work reaches every caller that waits.
    template <class Work>
    static SharedTask deferred(Work&& work) {
        return SharedTask(std::async(std::launch::deferred, std::forward<Work>(work)).share());
    }

    const Value& value() const { return state_->get(); }

    friend bool operator==(const SharedTask& a, const SharedTask& b) { return a.state_ == b.state_; }

  private:
    explicit SharedTask(std::shared_future<Value> future)
        : state_(std::make_shared<const std::shared_future<Value>>(std::move(future))) {}

    std::shared_ptr<const std::shared_future<Value>> state_;
};

// One task shared per key while it runs, whose value is then kept for a lifetime that depends on the
// value (a negative answer may be asked again sooner than a positive one). A plain value without a
// lock: its owner looks up and stores in one step under its own lock, so callers that arrive together
// share one task.
//
// The owners' pattern: task(key, now, work), wait for its value (outside the owner's lock), then
// markFinished(task, key, value, now) to start the value's lifetime. Expired entries stay until their
// key is asked for again; there is no limit on entries.
template <class Key, class Value, class Hash = std::hash<Key>>
struct ExpiringTaskCache {
    using Task = SharedTask<Value>;

    struct Entry {
        Task task;
        // Absent until the task has been marked finished.
        std::optional<velmora::support::Date> expires;
    };

    // Seconds a finished value stays valid; may be called from any thread.
    std::function<double(const Value&)> lifetime;
    std::unordered_map<Key, Entry, Hash> entries;

    explicit ExpiringTaskCache(std::function<double(const Value&)> lifetimeOfValue)
        : lifetime(std::move(lifetimeOfValue)) {}

    // The key's task while it runs or its value is fresh (expiry strictly after `now`); otherwise a new
    // task for `work`, stored under the key in place of an expired one.
    template <class Work>
    Task task(const Key& key, velmora::support::Date now, Work&& work) {
        const auto found = entries.find(key);
        if (found != entries.end() && (!found->second.expires || *found->second.expires > now)) {
            return found->second.task;
        }
        Task fresh = Task::deferred(std::forward<Work>(work));
        entries.insert_or_assign(key, Entry{fresh, std::nullopt});
        return fresh;
    }

    // Starts the value's lifetime, but only for the task that is still the key's current one and has
    // not been marked yet: a task replaced by a newer one leaves the newer entry alone.
    void markFinished(const Task& task, const Key& key, const Value& value, velmora::support::Date now) {
        const auto found = entries.find(key);
        if (found == entries.end() || !(found->second.task == task) || found->second.expires) {
            return;
        }
        found->second.expires = now.addingSeconds(lifetime(value));
    }
};

}  // namespace ostrakit
