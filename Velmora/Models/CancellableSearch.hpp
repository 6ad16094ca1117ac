#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include <QObject>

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
        executor_([relay = relay_, run, stop = stop_->get_token(), work = std::move(work),
                   completion = std::move(completion)]() mutable {
            auto result = std::make_shared<Result>(work(stop));
            relay->post([run, result, completion = std::move(completion)](CancellableSearch& self) mutable {
                if (self.isCurrent(run)) {
                    completion(std::move(*result));
                    self.finish();
                }
            });
        });
    }

    void cancel();

  signals:
    void phaseChanged();

  private:
    // Carries a finished run's result to the GUI thread while the search exists. The worker checks and
    // posts under the lock that the destructor takes to say the search is gone, so it never posts to
    // a search that is being destroyed.
    class Relay {
      public:
        explicit Relay(CancellableSearch* search) : search_(search) {}
        void post(std::function<void(CancellableSearch&)> deliver);
        void detach();

      private:
        std::mutex mutex_;
        CancellableSearch* search_;
    };

    std::uint64_t begin();
    bool isCurrent(std::uint64_t run) const { return run == current_ && running_; }
    void finish();
    void setPhase(Phase phase);

    Executor executor_;
    Phase phase_ = Phase::idle;
    std::uint64_t current_ = 0;
    bool running_ = false;
    std::shared_ptr<std::stop_source> stop_;
    std::shared_ptr<Relay> relay_;
};

}  // namespace velmora::app
