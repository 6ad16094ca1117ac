#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace ostrakit {

// Joins one waiting side with several parties that may each deliver its outcome (a reply, a time
// limit, a cancellation): the waiting side's continuation is resumed exactly once, with the first
// outcome offered, whether that came before or after the continuation was installed.
//
// An outcome is a value of T or an error (an exception_ptr, thrown into the waiting side). Share the
// guard through a shared_ptr: it lives as long as any party holds it.
template <class T>
class ResumeOnce {
  public:
    using Outcome = std::variant<T, std::exception_ptr>;
    // Called once with the outcome; what it does with it (fulfil a promise, post to a queue) is the
    // waiting side's business. It must not block.
    using Continuation = std::function<void(Outcome)>;

    ResumeOnce() = default;
    ResumeOnce(const ResumeOnce&) = delete;
    ResumeOnce& operator=(const ResumeOnce&) = delete;

    // To be called exactly once, by the waiting side, before it waits. True when the continuation now
    // waits for an outcome; false when it was resumed at once with one offered earlier. A second call
    // is a programming error and stops the program.
    bool install(Continuation continuation) {
        std::optional<Outcome> early;
        {
            std::lock_guard lock(mutex_);
            auto* pending = std::get_if<Pending>(&state_);
            if (pending == nullptr) {
                std::fputs("ResumeOnce::install: der Wartende wurde schon eingesetzt\n", stderr);
                std::abort();
            }
            if (!pending->outcome) {
                state_ = Installed{std::move(continuation)};
                return true;
            }
            early = std::move(pending->outcome);
            state_ = Done{};
        }
        continuation(std::move(*early));
        return false;
    }

    // Any number of times, from any thread. Only the first outcome counts; the continuation runs
    // outside the lock.
    void resume(Outcome outcome) {
        Continuation continuation;
        {
            std::lock_guard lock(mutex_);
            if (auto* pending = std::get_if<Pending>(&state_)) {
                if (!pending->outcome) {
                    pending->outcome = std::move(outcome);
                }
                return;
            }
            auto* installed = std::get_if<Installed>(&state_);
            if (installed == nullptr) {
                return;
            }
            continuation = std::move(installed->continuation);
            state_ = Done{};
        }
        continuation(std::move(outcome));
    }

    void resumeReturning(T value) { resume(Outcome(std::in_place_index<0>, std::move(value))); }
    void resumeThrowing(std::exception_ptr error) {
        resume(Outcome(std::in_place_index<1>, std::move(error)));
    }

  private:
    struct Pending {
        std::optional<Outcome> outcome;
    };
    struct Installed {
        Continuation continuation;
    };
    struct Done {};

    std::mutex mutex_;
    std::variant<Pending, Installed, Done> state_;
};

}  // namespace ostrakit
