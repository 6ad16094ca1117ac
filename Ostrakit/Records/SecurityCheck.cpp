/*
 * Implements a security check whose facts, when present, must be of the check's own kind. The
 * constructor and setFacts abort the program on a mismatch, while JSON decoding reports it as
 * corrupted data. effectiveState falls back to the last known state while the current one is
 * unknown. hasChanged and hasNotableChange compare two checks through their effective states and,
 * when both carry facts, through the facts' meaningful-difference test. A check's id is the raw
 * value of its kind.
 */
#include "Ostrakit/Records/SecurityCheck.hpp"

#include <cstdlib>
#include <iostream>

#include "Support/Hasher.hpp"

namespace ostrakit {

namespace {

// Absent facts pass. Only present facts of another kind stop the program, after both kinds are
// named on standard error.
void requireFactsOfKind(SecurityCheckKind kind, const std::optional<SecurityFacts>& facts) {
    if (facts && facts->kind() != kind) {
        std::cerr << "SecurityCheck: Fakten der Art " << velmora::support::rawValue(facts->kind())
                  << " an einer Prüfung der Art " << velmora::support::rawValue(kind) << '\n';
        std::abort();
    }
}

}  // namespace

SecurityCheck::SecurityCheck(SecurityCheckKind kind, SecurityState state, std::optional<SecurityFacts> facts,
                             std::optional<std::string> detail, std::optional<SecurityState> lastKnownState)
    : state(state),
      detail(std::move(detail)),
      lastKnownState(lastKnownState),
      kind_(kind),
      facts_(std::move(facts)) {
    requireFactsOfKind(kind_, facts_);
}

SecurityCheck SecurityCheck::unknown(SecurityCheckKind kind, std::string detail) {
    // The result has no facts and no last known state, so it never reports a notable change.
    return SecurityCheck(kind, SecurityState::unknown, std::nullopt, std::move(detail));
}

void SecurityCheck::setFacts(std::optional<SecurityFacts> facts) {
    // The new value is checked before it replaces the old one.
    requireFactsOfKind(kind_, facts);
    facts_ = std::move(facts);
}

std::optional<SecurityState> SecurityCheck::effectiveState() const {
    // A known current state wins. An unknown state with lastKnownState set gives that state; an
    // unknown state without one gives absent.
    if (state != SecurityState::unknown) {
        return state;
    }
    return lastKnownState;
}

std::string SecurityCheck::id() const {
    return std::string(velmora::support::rawValue(kind_));
}

bool SecurityCheck::hasChanged(const SecurityCheck& older) const {
    // Effective states are compared, so a check that turned unknown but kept a last known state
    // equal to the older state counts as no change.
    if (effectiveState() != older.effectiveState()) {
        return true;
    }
    // Once the states agree, facts on only one side, or on neither, count as no change.
    if (!facts_ || !older.facts_) {
        return false;
    }
    return facts_->differsMeaningfully(*older.facts_);
}

bool SecurityCheck::hasNotableChange(const SecurityCheck& older) const {
    // A check with nothing known now or before reports no notable change, whatever the older check
    // held.
    if (state == SecurityState::unknown && !lastKnownState) {
        return false;
    }
    return hasChanged(older);
}

}  // namespace ostrakit

using ostrakit::SecurityCheck;

std::size_t std::hash<SecurityCheck>::operator()(const SecurityCheck& value) const {
    // Hashes the same five fields the equality covers, through the accessors for kind and facts.
    return velmora::support::Hasher{}
        .add(value.kind())
        .add(value.state)
        .add(value.facts())
        .add(value.detail)
        .add(value.lastKnownState)
        .value();
}

namespace velmora::support {

using ostrakit::SecurityCheckKind;
using ostrakit::SecurityFacts;
using ostrakit::SecurityState;

Json JsonCoding<SecurityCheck>::encode(const SecurityCheck& value) {
    JsonObjectEncoder out;
    // Kind and state are always written. The three optional fields are left out when absent.
    out.encode("kind", value.kind())
        .encode("state", value.state)
        .encodeIfPresent("facts", value.facts())
        .encodeIfPresent("detail", value.detail)
        .encodeIfPresent("lastKnownState", value.lastKnownState);
    return std::move(out).finish();
}

SecurityCheck JsonCoding<SecurityCheck>::decode(const JsonDecoder& decoder) {
    const JsonKeyedDecoder object = decoder.object();
    const auto kind = object.decode<SecurityCheckKind>("kind");
    auto facts = object.decodeIfPresent<SecurityFacts>("facts");
    // A mismatch is checked here so stored data becomes a decoding error instead of reaching the
    // constructor, which would abort.
    if (facts && facts->kind() != kind) {
        object.throwDataCorrupted("facts", "Fakten passen nicht zur Prüfung " + std::string(rawValue(kind)));
    }
    // state is read after facts, so a kind mismatch is reported before a missing state.
    const auto state = object.decode<SecurityState>("state");
    auto detail = object.decodeIfPresent<std::string>("detail");
    const auto lastKnownState = object.decodeIfPresent<SecurityState>("lastKnownState");
    return SecurityCheck(kind, state, std::move(facts), std::move(detail), lastKnownState);
}

}  // namespace velmora::support
