#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include <QObject>
#include <QPointer>

namespace velmora::app {

// One slow search at a time, off the GUI thread, that the user can cancel: only the newest run that was
// not cancelled delivers its result, so nothing is ever offered from a half-finished or outdated search.
// Lives on the GUI thread; the completion runs there, while the phase still reads `searching`, and the
// phase turns `finished` right after it.
class CancellableSearch : public QObject {
    Q_OBJECT
  public:
    enum class Phase { idle, searching, cancelled, finished };
    // Runs a piece of work away from the GUI thread; a thread of its own per run by default.
    using Executor = std::function<void(std::function<void()>)>;

    explicit CancellableSearch(Executor executor = {}, QObject* parent = nullptr);
    ~CancellableSearch() override;

    Phase phase() const { return phase_; }

    // Cancels a running search and starts `work`; returns at once. The work gets a stop token it may
    // watch; its result reaches `completion` only if this run is still the newest and not cancelled.
    template <class Result>
    void start(std::function<Result(std::stop_token)> work, std::function<void(Result)> completion) {
        const std::uint64_t run = begin();
        QPointer<CancellableSearch> self(this);
        executor_([self, run, stop = stop_->get_token(), work = std::move(work),
                   completion = std::move(completion)]() mutable {
            auto result = std::make_shared<Result>(work(stop));
            if (!self) {
                return;
            }
            QMetaObject::invokeMethod(
                self.data(),
                [self, run, result, completion = std::move(completion)] {
                    if (self && self->isCurrent(run)) {
                        completion(std::move(*result));
                        self->finish();
                    }
                },
                Qt::QueuedConnection);
        });
    }

    void cancel();

  signals:
    void phaseChanged();

  private:
    std::uint64_t begin();
    bool isCurrent(std::uint64_t run) const { return run == current_ && running_; }
    void finish();
    void setPhase(Phase phase);

    Executor executor_;
    Phase phase_ = Phase::idle;
    std::uint64_t current_ = 0;
    bool running_ = false;
    std::shared_ptr<std::stop_source> stop_;
};

}  // namespace velmora::app
