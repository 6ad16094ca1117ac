#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Ostrakit/Foundation/RequestGeneration.hpp"
#include "Ostrakit/Presentation/PresentationInput.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"

namespace ostrakit {

// Turns presentation inputs into snapshots away from the main thread and hands back only the result of
// the newest input. Lives on the main thread: submit() and every delivery run there; only `compute`
// runs elsewhere, on a copy of the input.
//
// An input equal to the last accepted one is dropped after one comparison. A newer input cancels the
// computation in flight; that computation still runs to its end, but its result is dropped when it
// comes back, so an older result never overtakes a newer one.
class PresentationPipeline {
  public:
    using Compute = std::function<PresentationSnapshot(const PresentationInput&)>;
    // Null: there is nothing to show.
    using Deliver = std::function<void(std::shared_ptr<const PresentationSnapshot>)>;
    // Runs a piece of work some time later: the background executor, and the main-thread queue.
    using Schedule = std::function<void(std::function<void()>)>;

    PresentationPipeline(Compute compute, Deliver deliver, Schedule background, Schedule mainQueue);
    ~PresentationPipeline();
    PresentationPipeline(const PresentationPipeline&) = delete;
    PresentationPipeline& operator=(const PresentationPipeline&) = delete;

    // Main thread only; never waits. A missing input is delivered at once, synchronously. The input is
    // copied only when it is accepted.
    void submit(const std::optional<PresentationInput>& input);

  private:
    struct State;
    // Shared with the running computations, so the functions outlive the last of them.
    std::shared_ptr<State> state_;
};

}  // namespace ostrakit
