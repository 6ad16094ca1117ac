#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "Platform/SystemRoot.hpp"
#include "Support/ContinuousClock.hpp"

namespace ostrakit {

// A file-system failure while taking the lock: errno's code and a German description.
class InstanceLockError : public std::runtime_error {
  public:
    InstanceLockError(int code, std::string message) : std::runtime_error(std::move(message)), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};

// The exclusive advisory lock (flock) on the storage directory's "Instance.lock" that marks the one copy
// of the app running for this user, with a one-line record of its state: "running <pid>\n" from the
// moment it takes the lock, "terminating <pid>\n" from the moment it begins to quit.
//
// A process keeps its lock object for its whole life; destroying it unlocks and closes the descriptor.
// Two locks are equal only when they are the same object, so they are handed around by shared_ptr.
class InstanceLock {
  public:
    enum class State { running, terminating };

    struct Acquired {
        std::shared_ptr<InstanceLock> lock;
        friend bool operator==(const Acquired&, const Acquired&) = default;
    };
    struct Held {
        // The holder's record says "terminating".
        bool byTerminatingInstance = false;
        friend bool operator==(const Held&, const Held&) = default;
    };
    using Acquisition = std::variant<Acquired, Held>;

    static constexpr mode_t fileMode = 0600;
    static constexpr std::size_t recordReadLimit = 64;
    static constexpr std::chrono::milliseconds retryInterval{50};

    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // One attempt on the lock file (a Mac path): creates its folder chain and the file (mode 0600) when
    // missing. Throws InstanceLockError when the folder cannot be made, the file cannot be opened, or
    // locking fails for another reason than another holder.
    static Acquisition tryAcquire(const velmora::platform::SystemRoot& root, std::string_view lockFile);

    // Attempts until the lock is had or the time limit (on the continuous clock) has passed, with a pause
    // of 0.05 s between attempts; at least one attempt. nullptr at the deadline. Throws what tryAcquire
    // throws, at once.
    static std::shared_ptr<InstanceLock> acquire(const velmora::platform::SystemRoot& root,
                                                 std::string_view lockFile, std::chrono::nanoseconds limit,
                                                 const velmora::support::ContinuousClock& clock);

    int descriptor() const { return descriptor_; }

    // Truncates the file and writes "<state> <pid>\n"; failures are ignored, the lock does not depend
    // on the content.
    void writeRecord(State state);
    void markTerminating() { writeRecord(State::terminating); }

    // "running 4711\n".
    static std::string record(State state, long processIdentifier);

  private:
    explicit InstanceLock(int descriptor) : descriptor_(descriptor) {}

    int descriptor_;
};

}  // namespace ostrakit
