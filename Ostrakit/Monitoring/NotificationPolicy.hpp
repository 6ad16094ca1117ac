#pragma once

#include "Ostrakit/History/ChangeEvent.hpp"

namespace ostrakit {

// Which new change events become notifications. Every change of a grant, an autostart item or an
// installed application does. A security check only when it got worse (its state, or its last known
// state where it could not be read, moved up good < warning < critical), or, for device management,
// when enrolment began or ended; checks that appear or vanish never do.
struct NotificationPolicy {
    bool shouldNotify(const ChangeEvent& event) const;
};

}  // namespace ostrakit
