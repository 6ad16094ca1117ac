#include "Ostrakit/Presentation/RecordStatus.hpp"

namespace ostrakit {

std::string_view RecordStatus::text(const SigningInfo& signing) {
    switch (signing.kind) {
        case SigningInfo::Kind::apple:
            return "Apple";
        case SigningInfo::Kind::appStore:
            return "App Store";
        case SigningInfo::Kind::developerID:
            return signing.isNotarized ? "Developer ID, notarisiert" : "Developer ID, nicht notarisiert";
        case SigningInfo::Kind::development:
            return "Entwicklerzertifikat (lokaler Build)";
        case SigningInfo::Kind::adHoc:
            return "Ad-hoc-signiert";
        case SigningInfo::Kind::unsigned_:
            return "Nicht signiert";
        case SigningInfo::Kind::unknown:
            break;
    }
    return "Unbekannt";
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
