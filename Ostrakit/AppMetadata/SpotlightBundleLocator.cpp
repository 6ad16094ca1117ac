/*
 * Answers Spotlight lookups of bundle identifiers by running mdutil and mdfind through the given
 * command runner. A lookup first validates the identifier, then asks isIndexingEnabled, whose
 * answer comes from one shared task cached per volume. Only then is mdfind run; any failure along
 * the way is answered unavailable rather than notFound.
 */
#include "Ostrakit/AppMetadata/SpotlightBundleLocator.hpp"

#include "Shared/CommandRunning.hpp"

namespace ostrakit {

SpotlightBundleLocator::SpotlightBundleLocator(std::shared_ptr<const velmora::shared::CommandRunning> runner,
                                               std::chrono::nanoseconds timeout, Now now)
    : runner_(std::move(runner)),
      timeout_(timeout),
      now_(std::move(now)),
      indexingProbe_([](const bool&) { return indexingProbeLifetime; }) {}

bool SpotlightBundleLocator::isValidBundleIdentifier(std::string_view identifier) {
    // An empty identifier is rejected along with any character outside ASCII letters, digits, ".",
    // "_" and "-".
    if (identifier.empty()) {
        return false;
    }
    for (const char c : identifier) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '_' || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

bool SpotlightBundleLocator::isIndexingEnabled() const {
    // The task is fetched under the lock, but its value is awaited outside it, so concurrent
    // callers share one mdutil run without blocking each other on the mutex.
    SharedTask<bool> task = [&] {
        std::lock_guard lock(mutex_);
        return indexingProbe_.task(dataVolume, now_(), [runner = runner_, timeout = timeout_] {
            try {
                const auto result = runner->run("/usr/bin/mdutil", {"-s", dataVolume}, timeout);
                // Only exit code 0 together with the enabled text means indexing is on; an
                // exception from the runner counts as off.
                return result.exitCode == 0 &&
                       result.standardOutput.find("Indexing enabled.") != std::string::npos;
            } catch (...) {
                return false;
            }
        });
    }();
    const bool enabled = task.value();
    std::lock_guard lock(mutex_);
    // The answer is recorded with the time it was learned, and that time starts its lifetime.
    indexingProbe_.markFinished(task, dataVolume, enabled, now_());
    return enabled;
}

SpotlightLookup SpotlightBundleLocator::lookup(const std::string& bundleID) const {
    // An invalid identifier is refused before any tool runs.
    if (!isValidBundleIdentifier(bundleID) || !isIndexingEnabled()) {
        return SpotlightLookup::unavailable;
    }
    // The validated identifier cannot contain a quote, so it cannot end the string early; the
    // trailing c asks for a case-insensitive match.
    const std::string query = "kMDItemCFBundleIdentifier == '" + bundleID + "'c";
    velmora::shared::CommandResult result;
    try {
        result = runner_->run("/usr/bin/mdfind", {query}, timeout_);
    } catch (...) {
        return SpotlightLookup::unavailable;
    }
    if (result.exitCode != 0) {
        return SpotlightLookup::unavailable;
    }
    // Any output that is not whitespace counts as a found path.
    const bool printedPath = result.standardOutput.find_first_not_of(" \t\r\n\v\f") != std::string::npos;
    return printedPath ? SpotlightLookup::found : SpotlightLookup::notFound;
}

}  // namespace ostrakit
