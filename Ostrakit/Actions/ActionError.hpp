#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "Ostrakit/Records/ActionAvailability.hpp"

namespace ostrakit {

// How an action of the performers fails.
//   notAllowed(reason):  the policy (or a run-time finding) refuses the record; the reason's text.
//   commandFailed(text): a tool or the helper failed; the text itself, unchanged (also when empty).
// Equal by case and payload.
class ActionError : public std::runtime_error {
  public:
    enum class Kind { notAllowed, commandFailed };

    static ActionError notAllowed(ActionAvailabilityReason reason);
    static ActionError commandFailed(std::string text);

    Kind kind() const { return kind_; }
    // notAllowed only.
    std::optional<ActionAvailabilityReason> reason() const { return reason_; }

    bool operator==(const ActionError& other) const {
        return kind_ == other.kind_ && reason_ == other.reason_ && std::string(what()) == other.what();
    }

  private:
    ActionError(Kind kind, std::optional<ActionAvailabilityReason> reason, const std::string& text)
        : std::runtime_error(text), kind_(kind), reason_(reason) {}

    Kind kind_;
    std::optional<ActionAvailabilityReason> reason_;
};

}  // namespace ostrakit
