/*
 * Chooses which running copy a newcomer defers to by ordering copies on launch time, then process
 * identifier. A missing launch date sorts before any real one. Among the others, the earliest copy
 * that precedes the current one wins.
 */
#include "Ostrakit/Foundation/InstanceArbitration.hpp"

#include <limits>

#include "Support/Hasher.hpp"

namespace ostrakit {

namespace {

using Instance = InstanceArbitration::Instance;

double launchOf(const Instance& instance) {
    // The lowest double places an unknown launch before every known date.
    return instance.launchDate ? instance.launchDate->secondsSinceReferenceDate
                               : std::numeric_limits<double>::lowest();
}

bool precedes(const Instance& a, const Instance& b) {
    const double left = launchOf(a);
    const double right = launchOf(b);
    if (left != right) {
        return left < right;
    }
    // With equal launches the smaller identifier precedes: launch 10.0 with pid 300 precedes
    // launch 10.0 with pid 500.
    return a.processIdentifier < b.processIdentifier;
}

}  // namespace

std::optional<Instance> InstanceArbitration::olderInstance(const std::vector<Instance>& others,
                                                           const Instance& current) {
    std::optional<Instance> best;
    for (const auto& candidate : others) {
        // The caller's own entry is skipped by identifier even if it appears in the list.
        if (candidate.processIdentifier == current.processIdentifier || !precedes(candidate, current)) {
            continue;
        }
        // A strict comparison means a later entry equal to the current best never replaces it.
        if (!best || precedes(candidate, *best)) {
            best = candidate;
        }
    }
    return best;
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::InstanceArbitration::Instance>::operator()(
    const ostrakit::InstanceArbitration::Instance& value) const {
    velmora::support::Hasher hasher;
    hasher.add(static_cast<long long>(value.processIdentifier));
    // The presence flag is hashed first, so an absent date and a present one always feed the
    // hasher differently.
    hasher.add(value.launchDate.has_value());
    if (value.launchDate) {
        hasher.add(value.launchDate->secondsSinceReferenceDate);
    }
    return hasher.value();
}
