#include "Ostrakit/Foundation/BlockingCallGuard.hpp"

#include <pthread.h>

namespace ostrakit {

BlockingCallGuard::BlockingCallGuard(std::int64_t maximumHanging,
                                     std::shared_ptr<const velmora::support::ContinuousClock> clock)
    : maximumHanging_(maximumHanging),
      clock_(clock ? std::move(clock) : std::make_shared<const velmora::support::SystemContinuousClock>()),
      counter_(std::make_shared<Counter>()) {}

std::int64_t BlockingCallGuard::hanging() const {
    std::lock_guard lock(counter_->mutex);
    return counter_->hanging;
}

bool BlockingCallGuard::isSaturated() const {
    return hanging() >= maximumHanging_;
}

void* BlockingCallGuard::runThreadBody(void* body) {
    std::unique_ptr<ThreadBody> owned(static_cast<ThreadBody*>(body));
    owned->run();
    return nullptr;
}

bool BlockingCallGuard::startThread(std::unique_ptr<ThreadBody> body) {
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) {
        return false;
    }
    ::pthread_attr_setstacksize(&attributes, threadStackBytes);
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int started = ::pthread_create(&thread, &attributes, runThreadBody, body.get());
    ::pthread_attr_destroy(&attributes);
    if (started != 0) {
        return false;
    }
    body.release();
    return true;
}

namespace {

// Never destroyed: threads of the process may still run calls through a guard while it exits.
const std::shared_ptr<BlockingCallGuard>& leaked(std::int64_t maximumHanging) {
    return *new std::shared_ptr<BlockingCallGuard>(std::make_shared<BlockingCallGuard>(maximumHanging));
}

}  // namespace

const std::shared_ptr<BlockingCallGuard>& BlockingCallGuard::sharedSigningGuard() {
    static const auto& guard = leaked(4);
    return guard;
}

const std::shared_ptr<BlockingCallGuard>& BlockingCallGuard::sharedBundleLookupGuard() {
    static const auto& guard = leaked(2);
    return guard;
}

const std::shared_ptr<BlockingCallGuard>& BlockingCallGuard::sharedDeepValidationGuard() {
    static const auto& guard = leaked(2);
    return guard;
}

const std::shared_ptr<BlockingCallGuard>& BlockingCallGuard::sharedFileSizeGuard() {
    static const auto& guard = leaked(2);
    return guard;
}

const std::shared_ptr<BlockingCallGuard>& BlockingCallGuard::sharedLastUsedGuard() {
    static const auto& guard = leaked(2);
    return guard;
}

const std::shared_ptr<BlockingCallGuard>& BlockingCallGuard::sharedIconGuard() {
    static const auto& guard = leaked(2);
    return guard;
}

}  // namespace ostrakit
