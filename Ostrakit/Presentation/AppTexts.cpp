/*
 * Makes the German display texts for an application's size, origin, architecture, last use and
 * signature. Most texts come from RecordWords, with a fallback word where it has none. Names,
 * versions, casks and developer names are wrapped by isolatedText before being joined into a
 * sentence. Day counts go through CalendarDays and relativeDayText with the given now and
 * calendar.
 */
#include "Ostrakit/Presentation/AppTexts.hpp"

#include "Ostrakit/Foundation/CalendarDays.hpp"
#include "Ostrakit/History/RecordWords.hpp"
#include "Ostrakit/Presentation/RelativeDayText.hpp"
#include "Support/ByteCountText.hpp"
#include "Support/IsolatedText.hpp"

namespace ostrakit {

std::string AppTexts::size(std::int64_t bytes) {
    return velmora::support::germanFileSizeText(bytes);
}

std::string_view AppTexts::origin(const AppOrigin& origin) {
    return RecordWords::origin(origin);
}

std::string_view AppTexts::architecture(AppArchitecture architecture) {
    // An architecture that RecordWords has no word for shows "Unbekannt".
    return RecordWords::architecture(architecture).value_or("Unbekannt");
}

std::string AppTexts::lastUsed(const std::optional<velmora::support::Date>& lastUsed, velmora::support::Date now,
                               const velmora::support::Calendar& calendar) {
    if (!lastUsed) {
        return "Zuletzt benutzt: unbekannt";
    }
    // The day count runs from the last use to now, in the given calendar's days.
    return "Zuletzt benutzt " + relativeDayText(CalendarDays::between(*lastUsed, now, calendar), false);
}

std::string_view AppTexts::signingKind(SigningInfo::Kind kind) {
    return RecordWords::signature(kind).value_or("unbekannt");
}

std::string_view AppTexts::signingDetail(SigningInfo::Kind kind) {
    switch (kind) {
        case SigningInfo::Kind::apple:
            return "Apple";
        case SigningInfo::Kind::appStore:
            return "App Store";
        case SigningInfo::Kind::developerID:
            return "Developer ID";
        case SigningInfo::Kind::development:
            return "Entwicklerzertifikat (lokaler Build)";
        case SigningInfo::Kind::adHoc:
            return "Ad-hoc-signiert";
        case SigningInfo::Kind::unsigned_:
            return "Nicht signiert";
        // unknown leaves the switch and reaches the shared "Unbekannt" return, which also covers
        // values outside the enum.
        case SigningInfo::Kind::unknown:
            break;
    }
    return "Unbekannt";
}

std::string AppTexts::originText(const InstalledApp& app) {
    // A Homebrew origin names its cask, and a direct origin with a developer name names the
    // developer. Every other case uses the plain origin word.
    if (const auto* homebrew = std::get_if<AppOrigin::Homebrew>(&app.origin.value)) {
        return "Homebrew (Cask " + velmora::support::isolatedText(homebrew->cask) + ")";
    }
    if (app.origin.is<AppOrigin::Direct>() && app.signing.developerName) {
        return "Direkt – " + velmora::support::isolatedText(*app.signing.developerName);
    }
    return std::string(RecordWords::origin(app.origin));
}

std::optional<std::string> AppTexts::signingNote(const InstalledApp& app, velmora::support::Date now,
                                                 const velmora::support::Calendar& calendar) {
    if (!app.signingLimitation) {
        return std::nullopt;
    }
    if (const auto* carried = std::get_if<SigningLimitation::CarriedForward>(&app.signingLimitation->value)) {
        return "Signatur nicht geprüft " +
               relativeDayText(CalendarDays::between(carried->verifiedAt, now, calendar), true);
    }
    if (app.signingLimitation->is<SigningLimitation::NotChecked>()) {
        return "Signatur nicht geprüft (Zeitüberschreitung)";
    }
    // Reached for any limitation that is neither carried forward nor not checked.
    return "Signatur nach Änderung nicht prüfbar";
}

std::string AppTexts::nameAndVersion(const InstalledApp& app) {
    const auto version = app.versionText();
    // Without a version text only the isolated name is returned, with no trailing space.
    return version ? velmora::support::isolatedText(app.name) + " " + velmora::support::isolatedText(*version)
                   : velmora::support::isolatedText(app.name);
}

}  // namespace ostrakit
