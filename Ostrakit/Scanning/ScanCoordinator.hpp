#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "Ostrakit/Records/SecurityPolicy.hpp"
#include "Ostrakit/Records/Snapshot.hpp"
#include "Ostrakit/Scanning/InventorySource.hpp"
#include "Support/ContinuousClock.hpp"
#include "Support/Date.hpp"

namespace ostrakit {

// Takes one snapshot: starts every source at once, waits for each at most `sourceTimeout` on the
// continuous clock, turns an error, a time-out or a call still running from an earlier scan into a
// SourceError of that source, assembles records, errors and limitations in the order of the sources
// (not the order they finish in), and merges the result with the previous snapshot.
//
// A source whose call outlives its limit is given up, not interrupted: its stop token is requested and
// its late answer dropped, and until the call returns every scan reports the source as still running
// without calling it again. Copies share that knowledge.
//
//   collect(previous:) → collect(previous, stop); cancellation of the scanning task → a stop request,
//   which makes collect throw support::CancellationError.
class ScanCoordinator {
  public:
    using Now = std::function<velmora::support::Date()>;

    static constexpr std::chrono::nanoseconds defaultSourceTimeout = std::chrono::seconds(120);

    static constexpr const char* cancelledMessage = "Abgebrochen";
    static constexpr const char* stillRunningMessage =
        "Läuft noch – die vorige Abfrage hat ihre Frist überschritten";
    static constexpr const char* noOutcomeMessage = "Kein Ergebnis geliefert";

    // A source's result in one scan: its contribution, or the German text of its SourceError.
    struct Outcome {
        std::optional<InventoryContribution> contribution;
        std::string failureMessage;

        static Outcome success(InventoryContribution contribution) { return {std::move(contribution), {}}; }
        static Outcome failure(std::string message) { return {std::nullopt, std::move(message)}; }
        bool isSuccess() const { return contribution.has_value(); }

        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    // `clock` measures the time limits; the system's continuous clock when absent.
    ScanCoordinator(std::vector<std::shared_ptr<const InventorySource>> sources, SecurityPolicy securityPolicy,
                    std::chrono::nanoseconds sourceTimeout, Now now,
                    std::shared_ptr<const velmora::support::ContinuousClock> clock = nullptr);

    const std::vector<std::shared_ptr<const InventorySource>>& sources() const { return sources_; }
    std::chrono::nanoseconds sourceTimeout() const { return sourceTimeout_; }

    // Blocks for about as long as the slowest source, at most the time limit. Throws only
    // support::CancellationError, when `stop` was requested before the outcomes were in; then nothing
    // is logged or merged.
    Snapshot collect(const Snapshot* previous, std::stop_token stop = {}) const;

    // "Zeitüberschreitung: keine Antwort nach 120 s": the seconds with at most one fraction digit,
    // German style (1,5; 1.200).
    static std::string timeoutMessage(std::chrono::nanoseconds timeout);

    // Indices of the sources whose collect() has not returned yet, a hanging one from an earlier scan
    // included.
    std::set<std::size_t> runningSourceIndices() const;

  private:
    // Indices of sources whose collect() is under way, from whichever scan started it.
    struct RunningSources {
        std::mutex mutex;
        std::set<std::size_t> indices;
    };

    std::vector<std::shared_ptr<const InventorySource>> sources_;
    SecurityPolicy securityPolicy_;
    std::chrono::nanoseconds sourceTimeout_;
    Now now_;
    std::shared_ptr<const velmora::support::ContinuousClock> clock_;
    std::shared_ptr<RunningSources> running_;
};

}  // namespace ostrakit
