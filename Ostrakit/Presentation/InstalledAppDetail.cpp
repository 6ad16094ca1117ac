/*
 * Builds the detail pane of one installed app: it copies the app with its findings, grants and
 * autostart items, shortens the path against the home folder, and builds an ordered list of
 * labelled facts. Size and last use read "Wird ermittelt …" while the usage details are absent,
 * and "Unbekannt" when the details lack them. Text taken from the app passes through isolatedText.
 * fact looks facts up by label, and the hashes cover the same members that equality compares.
 */
#include "Ostrakit/Presentation/InstalledAppDetail.hpp"

#include "Ostrakit/Foundation/CalendarDays.hpp"
#include "Ostrakit/Foundation/PathDisplay.hpp"
#include "Ostrakit/Presentation/AppTexts.hpp"
#include "Ostrakit/Presentation/RecordStatus.hpp"
#include "Ostrakit/Presentation/RelativeDayText.hpp"
#include "Support/Hasher.hpp"
#include "Support/IsolatedText.hpp"

namespace ostrakit {

namespace {

constexpr std::string_view loading = "Wird ermittelt …";

// Apple and App Store signatures need no notarisation, and Developer ID depends on isNotarized.
// Development, ad-hoc and unsigned apps read "Nicht notarisiert". Unknown, and any value outside
// the enumerators, read "Unbekannt".
std::string notarisation(const SigningInfo& signing) {
    switch (signing.kind) {
        case SigningInfo::Kind::apple:
        case SigningInfo::Kind::appStore:
            return "Nicht nötig (von Apple geprüft)";
        case SigningInfo::Kind::developerID:
            return signing.isNotarized ? "Notarisiert" : "Nicht notarisiert";
        case SigningInfo::Kind::development:
        case SigningInfo::Kind::adHoc:
        case SigningInfo::Kind::unsigned_:
            return "Nicht notarisiert";
        case SigningInfo::Kind::unknown:
            break;
    }
    return "Unbekannt";
}

}  // namespace

InstalledAppDetail InstalledAppDetail::make(const InstalledApp& app, const std::optional<AppUsageDetails>& details,
                                            std::vector<RiskFinding> findings, std::vector<PermissionGrant> grants,
                                            std::vector<AutostartItem> autostartItems, velmora::support::Date now,
                                            const velmora::support::Calendar& calendar, std::string_view home) {
    InstalledAppDetail detail;
    detail.app = app;
    detail.findings = std::move(findings);
    detail.grants = std::move(grants);
    detail.autostartItems = std::move(autostartItems);
    detail.pathText = velmora::support::isolatedText(PathDisplay::abbreviated(app.path, home));
    detail.signingNote = AppTexts::signingNote(app, now, calendar);

    // Both texts start as the loading text and are replaced only once details have arrived.
    std::string size(loading);
    std::string lastUsed(loading);
    if (details) {
        size = details->size ? AppTexts::size(*details->size) : "Unbekannt";
        // The last use is shown as the number of calendar days between it and now, in the given
        // calendar.
        lastUsed = details->lastUsed
                       ? relativeDayText(CalendarDays::between(*details->lastUsed, now, calendar), false)
                       : "Unbekannt";
    }

    // "Keins" when the signature has no team. With a recorded change, the previous team is
    // appended, so team B after team A reads "B (vorher A)".
    std::string team = app.signing.teamID ? velmora::support::isolatedText(*app.signing.teamID) : "Keins";
    if (app.teamIDChange) {
        team += " (vorher " + velmora::support::isolatedText(app.teamIDChange->previousTeamID) + ")";
    }

    // The order of the pushes is the order of the facts. Tones mark an Intel architecture and a
    // symlink target as warnings and a team change as critical; the signature's tone comes from
    // RecordStatus.
    auto& facts = detail.facts;
    facts.push_back(
        {"Version", velmora::support::isolatedText(app.versionText().value_or("Unbekannt")), std::nullopt});
    facts.push_back({"Herkunft", AppTexts::originText(app), std::nullopt});
    facts.push_back({"Architektur", std::string(AppTexts::architecture(app.architecture)),
                     app.architecture == AppArchitecture::intel ? std::optional(PresentationTone::warning)
                                                                : std::nullopt});
    facts.push_back({"Signatur", std::string(AppTexts::signingDetail(app.signing.kind)), RecordStatus::tone(app.signing)});
    facts.push_back({"Team", std::move(team),
                     app.teamIDChange ? std::optional(PresentationTone::critical) : std::nullopt});
    facts.push_back({"Notarisierung", notarisation(app.signing), std::nullopt});
    facts.push_back({"Größe", std::move(size), std::nullopt});
    facts.push_back({"Zuletzt benutzt", std::move(lastUsed), std::nullopt});
    // Bundle-ID and "Verweist auf" are added only when present, so fact() returns null for them
    // otherwise.
    if (app.bundleID) {
        facts.push_back({"Bundle-ID", velmora::support::isolatedText(*app.bundleID), std::nullopt});
    }
    if (app.symlinkTarget) {
        facts.push_back({"Verweist auf",
                         velmora::support::isolatedText(PathDisplay::abbreviated(*app.symlinkTarget, home)),
                         PresentationTone::warning});
    }
    return detail;
}

// A linear search that returns the first fact with this label; labels are unique within one
// detail.
const InstalledAppDetail::Fact* InstalledAppDetail::fact(std::string_view label) const {
    for (const Fact& candidate : facts) {
        if (candidate.label == label) {
            return &candidate;
        }
    }
    return nullptr;
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::InstalledAppDetail::Fact>::operator()(
    const ostrakit::InstalledAppDetail::Fact& value) const {
    // Hashes all three fields of a fact.
    return velmora::support::Hasher{}.add(value.label).add(value.value).add(value.tone).value();
}

std::size_t std::hash<ostrakit::InstalledAppDetail>::operator()(const ostrakit::InstalledAppDetail& value) const {
    // Hashes all seven members, the same set that equality compares.
    return velmora::support::Hasher{}
        .add(value.app)
        .add(value.facts)
        .add(value.pathText)
        .add(value.signingNote)
        .add(value.findings)
        .add(value.grants)
        .add(value.autostartItems)
        .value();
}
