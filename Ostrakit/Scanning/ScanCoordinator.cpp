#include "Ostrakit/Scanning/ScanCoordinator.hpp"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <exception>
#include <functional>
#include <utility>

#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Shared/DisplayMessage.hpp"
#include "Support/CancellationError.hpp"
#include "Support/FirstOutcome.hpp"
#include "Support/KeptThreads.hpp"
#include "Support/Log.hpp"

namespace ostrakit {

using velmora::support::ContinuousClock;
using velmora::support::ContinuousInstant;
using velmora::support::FirstOutcome;

namespace {

const velmora::support::Logger& scanLog() {
    static const velmora::support::Logger logger(Ostrakit::subsystem(), "scan");
    return logger;
}

std::shared_ptr<const ContinuousClock> systemClock() {
    static const auto clock = std::make_shared<const velmora::support::SystemContinuousClock>();
    return clock;
}

// One source's race in one scan: its answer against the time limit and the scan's cancellation. The
// first offer settles it; the collect thread offers into the shared slot even after the scan moved on.
struct Race {
    std::shared_ptr<FirstOutcome<ScanCoordinator::Outcome>> slot;
    std::stop_source work;
    ContinuousInstant deadline;
};

}  // namespace

ScanCoordinator::ScanCoordinator(std::vector<std::shared_ptr<const InventorySource>> sources,
                                 SecurityPolicy securityPolicy, std::chrono::nanoseconds sourceTimeout, Now now,
                                 std::shared_ptr<const ContinuousClock> clock)
    : sources_(std::move(sources)),
      securityPolicy_(std::move(securityPolicy)),
      sourceTimeout_(sourceTimeout),
      now_(std::move(now)),
      clock_(clock ? std::move(clock) : systemClock()),
      running_(std::make_shared<RunningSources>()) {}

std::set<std::size_t> ScanCoordinator::runningSourceIndices() const {
    std::lock_guard lock(running_->mutex);
    return running_->indices;
}

Snapshot ScanCoordinator::collect(const Snapshot* previous, std::stop_token stop) const {
    const velmora::support::Date takenAt = now_();
    const std::size_t count = sources_.size();
    std::vector<std::optional<Outcome>> outcomes(count);
    std::vector<std::optional<Race>> races(count);

    // Every source starts before the scan waits for any of them.
    for (std::size_t index = 0; index < count; ++index) {
        bool alreadyRunning = false;
        {
            std::lock_guard lock(running_->mutex);
            alreadyRunning = !running_->indices.insert(index).second;
        }
        if (alreadyRunning) {
            outcomes[index] = Outcome::failure(stillRunningMessage);
            continue;
        }
        Race race{std::make_shared<FirstOutcome<Outcome>>(), std::stop_source(),
                  clock_->now() + sourceTimeout_};
        // On a kept thread: a source that outlasts its time keeps that thread until it returns.
        std::function<void()> collectSource = [source = sources_[index], slot = race.slot,
                                               token = race.work.get_token(), running = running_, index] {
            std::optional<Outcome> outcome;
            try {
                outcome = Outcome::success(source->collect(token));
            } catch (...) {
                outcome = Outcome::failure(velmora::shared::displayMessage(std::current_exception()));
            }
            // Out of the running set before the answer is offered: a scan that starts as soon as
            // this one has its answer must not find the source still running.
            {
                std::lock_guard lock(running->mutex);
                running->indices.erase(index);
            }
            slot->offer(std::move(*outcome));
        };
        if (!velmora::support::runOnKeptThread(std::move(collectSource))) {
            std::lock_guard lock(running_->mutex);
            running_->indices.erase(index);
            continue;
        }
        races[index] = std::move(race);
    }

    for (std::size_t index = 0; index < count; ++index) {
        if (!races[index]) {
            continue;
        }
        Race& race = *races[index];
        std::optional<Outcome> outcome = race.slot->wait(race.deadline, *clock_, stop);
        if (!outcome) {
            Outcome givenUp = Outcome::failure(stop.stop_requested() ? std::string(cancelledMessage)
                                                                     : timeoutMessage(sourceTimeout_));
            if (race.slot->offer(givenUp)) {
                race.work.request_stop();
                outcome = std::move(givenUp);
            } else {
                // The answer came in between the end of the wait and our offer; it counts.
                outcome = race.slot->wait(race.deadline, *clock_);
            }
        }
        outcomes[index] = std::move(outcome);
    }

    if (stop.stop_requested()) {
        throw velmora::support::CancellationError();
    }

    Snapshot snapshot;
    snapshot.takenAt = takenAt;
    if (previous != nullptr) {
        snapshot.baselineSources = previous->baselineSources;
    }
    std::vector<std::string> incompleteFolders;
    for (std::size_t index = 0; index < count; ++index) {
        const SourceID id = sources_[index]->id();
        Outcome outcome = std::move(outcomes[index]).value_or(Outcome::failure(noOutcomeMessage));
        if (!outcome.contribution) {
            scanLog().error("Quelle {} fehlgeschlagen: {}", id.rawValue, outcome.failureMessage);
            snapshot.sourceErrors.push_back(SourceError{id, std::move(outcome.failureMessage)});
            continue;
        }
        InventoryContribution& contribution = *outcome.contribution;
        incompleteFolders.insert(incompleteFolders.end(), contribution.incompleteFolders.begin(),
                                 contribution.incompleteFolders.end());
        for (std::string& text : contribution.limitations) {
            snapshot.sourceLimitations.push_back(SourceLimitation{id, std::move(text)});
        }
        snapshot.baselineSources.insert(id);
        // The first source with records of a kind hands over its whole list, so the largest lists are
        // not copied into fresh memory.
        const auto append = [](auto& into, auto& from) {
            if (into.empty()) {
                into = std::move(from);
                return;
            }
            into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
        };
        append(snapshot.grants, contribution.grants);
        append(snapshot.autostartItems, contribution.autostartItems);
        append(snapshot.securityChecks, contribution.securityChecks);
        append(snapshot.installedApps, contribution.installedApps);
    }

    if (previous == nullptr) {
        // Nothing to carry forward, and each step would only hand back a copy of every record.
        return snapshot;
    }
    return std::move(snapshot)
        .carryingForwardFailedSources(previous)
        .carryingForwardApps(incompleteFolders, previous)
        .carryingForwardSecurityChecks(previous, securityPolicy_, takenAt)
        .carryingForwardAppHistory(previous);
}

std::string ScanCoordinator::timeoutMessage(std::chrono::nanoseconds timeout) {
    const double seconds = std::chrono::duration<double>(timeout).count();
    std::string number;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icu::Locale("de", "DE"), status));
    if (U_SUCCESS(status) && format) {
        format->setMinimumFractionDigits(0);
        format->setMaximumFractionDigits(1);
        icu::UnicodeString formatted;
        format->format(seconds, formatted);
        formatted.toUTF8String(number);
    } else {
        // ICU carries its own locale data; without it, still one fraction digit after a comma.
        const double rounded = std::round(seconds * 10.0) / 10.0;
        number = std::to_string(static_cast<long long>(rounded));
        const long long tenth = std::llround(std::fabs(rounded * 10.0)) % 10;
        if (tenth != 0) {
            number += "," + std::to_string(tenth);
        }
    }
    return "Zeitüberschreitung: keine Antwort nach " + number + " s";
}

}  // namespace ostrakit
