/*
 * Turns a signing record, a presence value and an authorisation value into German status words and
 * display tones. The functions share no state and can be called in any order. Each switch lists
 * the known cases, and an unknown value breaks out to a shared fallback after the switch.
 */
#include "Ostrakit/Presentation/RecordStatus.hpp"

#include "Ostrakit/Presentation/AppTexts.hpp"

namespace ostrakit {

std::string_view RecordStatus::text(const SigningInfo& signing) {
    // Only this kind is worded here, because notarisation splits it in two; every other kind gets
    // its wording from the kind alone.
    if (signing.kind == SigningInfo::Kind::developerID) {
        return signing.isNotarized ? "Developer ID, notarisiert" : "Developer ID, nicht notarisiert";
    }
    return AppTexts::signingDetail(signing.kind);
}

PresentationTone RecordStatus::tone(const SigningInfo& signing) {
    switch (signing.kind) {
        case SigningInfo::Kind::apple:
        case SigningInfo::Kind::appStore:
            return PresentationTone::positive;
        case SigningInfo::Kind::developerID:
            return signing.isNotarized ? PresentationTone::positive : PresentationTone::warning;
        case SigningInfo::Kind::development:
        case SigningInfo::Kind::adHoc:
            return PresentationTone::warning;
        case SigningInfo::Kind::unsigned_:
            return PresentationTone::critical;
        // Unknown breaks out to the neutral return below, as would any value not listed.
        case SigningInfo::Kind::unknown:
            break;
    }
    return PresentationTone::neutral;
}

std::string_view RecordStatus::text(Presence presence) {
    switch (presence) {
        case Presence::present:
            return "Vorhanden";
        case Presence::missing:
            return "Nicht mehr vorhanden";
        case Presence::probablyMissing:
            return "Vermutlich entfernt";
        case Presence::unknown:
            break;
    }
    return "Nicht feststellbar";
}

PresentationTone RecordStatus::tone(const AuthValue& value) {
    if (value.is<AuthValue::Allowed>()) {
        return PresentationTone::positive;
    }
    if (value.is<AuthValue::Limited>()) {
        return PresentationTone::warning;
    }
    return PresentationTone::neutral;
}

}  // namespace ostrakit
