#pragma once

#include <string_view>

#include "Ostrakit/Presentation/PresentationTone.hpp"
#include "Ostrakit/Records/AuthValue.hpp"
#include "Ostrakit/Records/Presence.hpp"
#include "Ostrakit/Records/SigningInfo.hpp"

namespace ostrakit {

// The words and tones of the facts many rows and detail panes show: the kind of a signature, whether a
// program is still on disk, and the authorisation of a grant. Kept beside the records rather than in
// them, since the records know nothing of tones.
struct RecordStatus {
    // "Apple", "App Store", "Developer ID, notarisiert", …, "Nicht signiert", "Unbekannt". Only a
    // Developer ID signature looks at the notarisation.
    static std::string_view text(const SigningInfo& signing);
    // An unsigned program is critical; ad hoc, development and a Developer ID without notarisation warn.
    static PresentationTone tone(const SigningInfo& signing);
    // "Vorhanden", "Nicht mehr vorhanden", "Vermutlich entfernt", "Nicht feststellbar".
    static std::string_view text(Presence presence);
    // Allowed is positive, limited a warning; denied and unknown codes are neutral, not critical.
    static PresentationTone tone(const AuthValue& value);
};

}  // namespace ostrakit
