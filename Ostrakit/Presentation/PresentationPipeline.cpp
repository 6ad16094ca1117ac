#include "Ostrakit/Presentation/PresentationPipeline.hpp"

namespace ostrakit {

struct PresentationPipeline::State {
    Compute compute;
    Deliver deliver;
    Schedule background;
    Schedule mainQueue;
    // Outer empty: nothing submitted yet; inner empty: a missing input was the last one accepted.
    std::optional<std::optional<PresentationInput>> lastInput;
    RequestGeneration generation;
    // The cancellation mark of the computation started last; written and read on the main thread only.
    std::shared_ptr<bool> task;
};

PresentationPipeline::PresentationPipeline(Compute compute, Deliver deliver, Schedule background,
                                           Schedule mainQueue)
    : state_(std::make_shared<State>()) {
    state_->compute = std::move(compute);
    state_->deliver = std::move(deliver);
    state_->background = std::move(background);
    state_->mainQueue = std::move(mainQueue);
}

PresentationPipeline::~PresentationPipeline() = default;

void PresentationPipeline::submit(const std::optional<PresentationInput>& input) {
    State& state = *state_;
    if (state.lastInput && *state.lastInput == input) {
        // Equal to the last accepted input: whatever runs for it goes on and delivers.
        return;
    }
    state.lastInput = input;
    if (state.task) {
        *state.task = true;
    }
    if (!input) {
        state.generation.invalidate();
        state.task.reset();
        state.deliver(nullptr);
        return;
    }
    const RequestGeneration::Token token = state.generation.next();
    auto cancelled = std::make_shared<bool>(false);
    state.task = cancelled;
    state.background([shared = state_, input = *input, token, cancelled]() mutable {
        std::shared_ptr<const PresentationSnapshot> snapshot;
        try {
            snapshot = std::make_shared<const PresentationSnapshot>(shared->compute(input));
        } catch (...) {
            // A snapshot that cannot be built leaves the screens on the one they show; the next state
            // tries again. Nothing may escape onto the executor's thread.
            return;
        }
        Schedule& mainQueue = shared->mainQueue;
        mainQueue([shared = std::move(shared), snapshot = std::move(snapshot), token, cancelled] {
            if (*cancelled || !shared->generation.isCurrent(token)) {
                return;
            }
            shared->deliver(snapshot);
        });
    });
}

}  // namespace ostrakit
