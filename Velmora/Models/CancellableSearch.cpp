#include "Velmora/Models/CancellableSearch.hpp"

#include "Support/NewThread.hpp"

namespace velmora::app {

CancellableSearch::CancellableSearch(Executor executor, QObject* parent)
    : QObject(parent),
      executor_(executor ? std::move(executor) : Executor(&support::runOnNewThread)),
      stop_(std::make_shared<std::stop_source>()),
      relay_(std::make_shared<Relay>(this)) {}

CancellableSearch::~CancellableSearch() {
    // A run still going finds no search and drops its result; it is told to stop early if it can.
    relay_->detach();
    stop_->request_stop();
}

void CancellableSearch::Relay::post(std::function<void(CancellableSearch&)> deliver) {
    std::lock_guard lock(mutex_);
    if (search_ == nullptr) {
        return;
    }
    // Queued even from the GUI thread, so a completion never runs inside start(); an event still
    // queued when the search is destroyed is dropped with it.
    QMetaObject::invokeMethod(
        search_, [search = search_, deliver = std::move(deliver)] { deliver(*search); }, Qt::QueuedConnection);
}

void CancellableSearch::Relay::detach() {
    std::lock_guard lock(mutex_);
    search_ = nullptr;
}

std::uint64_t CancellableSearch::begin() {
    stop_->request_stop();
    stop_ = std::make_shared<std::stop_source>();
    ++current_;
    running_ = true;
    setPhase(Phase::searching);
    return current_;
}

void CancellableSearch::cancel() {
    if (running_) {
        stop_->request_stop();
        running_ = false;
    }
    if (phase_ == Phase::searching) {
        setPhase(Phase::cancelled);
    }
}

void CancellableSearch::finish() {
    running_ = false;
    setPhase(Phase::finished);
}

void CancellableSearch::setPhase(Phase phase) {
    if (phase_ != phase) {
        phase_ = phase;
        emit phaseChanged();
    }
}

}  // namespace velmora::app
