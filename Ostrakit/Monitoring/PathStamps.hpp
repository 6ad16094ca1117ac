#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ostrakit {

// What a watch last saw of each target: a stamp read from disk, so that an event counts only when the
// target really changed. Guarded by its own mutex, held for a whole comparison including the reads.
template <class Stamp>
class PathStamps {
  public:
    using Read = std::function<Stamp(const std::string&)>;

    // Every target's current stamp is read now; only later changes count. A target given twice gets
    // one stamp. A target without a stamp counts as changed when it is first compared.
    PathStamps(Read read, const std::vector<std::string>& targets) : read_(std::move(read)) {
        for (const auto& target : targets) {
            if (!stamps_.contains(target)) {
                stamps_.emplace(target, read_(target));
            }
        }
    }

    // The targets whose stamp differs from the one kept (or that had none), in ascending byte order;
    // every target's new stamp is kept, changed or not.
    std::vector<std::string> changedTargets(const std::set<std::string>& targets) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> changed;
        for (const auto& target : targets) {
            Stamp current = read_(target);
            const auto found = stamps_.find(target);
            if (found == stamps_.end()) {
                changed.push_back(target);
                stamps_.emplace(target, std::move(current));
            } else {
                if (!(found->second == current)) {
                    changed.push_back(target);
                }
                found->second = std::move(current);
            }
        }
        return changed;
    }

    bool has(const std::string& target) {
        std::lock_guard lock(mutex_);
        return stamps_.contains(target);
    }

    // The target's stamp from now on, read elsewhere.
    void set(const std::string& target, Stamp stamp) {
        std::lock_guard lock(mutex_);
        stamps_.insert_or_assign(target, std::move(stamp));
    }

  private:
    Read read_;
    std::mutex mutex_;
    std::map<std::string, Stamp> stamps_;
};

}  // namespace ostrakit
