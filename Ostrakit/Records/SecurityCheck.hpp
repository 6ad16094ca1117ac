#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Ostrakit/Records/SecurityCheckKind.hpp"
#include "Ostrakit/Records/SecurityFacts.hpp"
#include "Ostrakit/Records/SecurityState.hpp"
#include "Ostrakit/Records/SourceID.hpp"
#include "Support/JsonCoding.hpp"

namespace ostrakit {

// One security-posture check of a snapshot: which setting, its rating in this scan, what was read for it,
// why it could not be read, and the rating it had before it could no longer be read.
//
// Invariant: facts, when present, are of the check's own kind. The constructor and setFacts() stop the
// program on a breach (a programming error); the decoder rejects stored data that breaks it before it
// builds a check, so no input reaches the stop. kind and facts are therefore behind accessors; the other
// fields are assigned freely.
class SecurityCheck {
  public:
    SecurityCheck(SecurityCheckKind kind, SecurityState state,
                  std::optional<SecurityFacts> facts = std::nullopt,
                  std::optional<std::string> detail = std::nullopt,
                  std::optional<SecurityState> lastKnownState = std::nullopt);

    // A setting that could not be read: state unknown, no facts, the probe's error text as detail.
    static SecurityCheck unknown(SecurityCheckKind kind, std::string detail);

    SecurityCheckKind kind() const { return kind_; }
    const std::optional<SecurityFacts>& facts() const { return facts_; }
    void setFacts(std::optional<SecurityFacts> facts);

    SecurityState state;
    // The error text of the failed probe, shown to the user; absent for a check that was read.
    std::optional<std::string> detail;
    // For an unknown check: the effective state of the same check in the previous snapshot.
    std::optional<SecurityState> lastKnownState;

    // state unless unknown, else lastKnownState (which may be absent).
    std::optional<SecurityState> effectiveState() const;

    // The kind's raw value.
    std::string id() const;
    SourceID sourceID() const { return SourceID::securityPosture(); }

    // Receiver newer, argument older. Effective states first; with equal effective states only facts on
    // both sides can make a change, and only a meaningful difference does. detail never counts.
    bool hasChanged(const SecurityCheck& older) const;
    // As hasChanged, except that a check that became unknown with nothing known before it is no news.
    bool hasNotableChange(const SecurityCheck& older) const;

    friend bool operator==(const SecurityCheck&, const SecurityCheck&) = default;

  private:
    SecurityCheckKind kind_;
    std::optional<SecurityFacts> facts_;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::SecurityCheck> {
    std::size_t operator()(const ostrakit::SecurityCheck& value) const;
};

// Stored as {"kind", "state", "facts"?, "detail"?, "lastKnownState"?}. Facts of another kind than the
// check's fail with a data-corruption error at "facts": "Fakten passen nicht zur Prüfung <kind>".
template <>
struct velmora::support::JsonCoding<ostrakit::SecurityCheck> {
    static Json encode(const ostrakit::SecurityCheck& value);
    static ostrakit::SecurityCheck decode(const JsonDecoder& decoder);
};
