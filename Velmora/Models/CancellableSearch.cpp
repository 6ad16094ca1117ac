#include "Velmora/Models/CancellableSearch.hpp"

namespace velmora::app {

CancellableSearch::CancellableSearch(Executor executor, QObject* parent)
    : QObject(parent),
      executor_(executor ? std::move(executor)
                         : Executor([](std::function<void()> job) { std::thread(std::move(job)).detach(); })),
      stop_(std::make_shared<std::stop_source>()) {}

CancellableSearch::~CancellableSearch() {
    // A run still going finds no search and drops its result; it is told to stop early if it can.
    stop_->request_stop();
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
