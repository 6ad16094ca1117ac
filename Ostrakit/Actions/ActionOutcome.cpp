/*
 * Hashes an ActionOutcome in line with its equality: the variant index first, then each payload
 * field, so different cases hash apart even with equal text.
 */
#include "Ostrakit/Actions/ActionOutcome.hpp"

#include "Support/Hasher.hpp"

std::size_t std::hash<ostrakit::ActionOutcome>::operator()(const ostrakit::ActionOutcome& value) const {
    velmora::support::Hasher hasher;
    hasher.add(value.value.index());
    // Done has no payload, so for it only the index is hashed.
    if (const auto* unverified = value.as<ostrakit::ActionOutcome::DoneButUnverified>()) {
        hasher.add(unverified->text).add(unverified->settingsURL);
    } else if (const auto* failed = value.as<ostrakit::ActionOutcome::Failed>()) {
        hasher.add(failed->text);
    }
    return hasher.value();
}
