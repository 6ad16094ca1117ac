/*
 * Prepares the texts of one installed-apps row from the app, its usage details and its highest
 * severity. These texts are a subtitle joined with " · ", the size and last-use texts, and one
 * comma-joined sentence for assistive technologies. The constructor reads the members through
 * this->, because the parameters of the same names have already been moved from.
 */
#include "Ostrakit/Presentation/InstalledAppRow.hpp"

#include <vector>

#include "Ostrakit/Presentation/AppTexts.hpp"
#include "Ostrakit/Presentation/SeverityIndex.hpp"
#include "Support/Hasher.hpp"
#include "Support/IsolatedText.hpp"
#include "Support/JoinedText.hpp"

namespace ostrakit {

using velmora::support::joined;

InstalledAppRow::InstalledAppRow(InstalledApp app, AppUsageDetails details,
                                 std::optional<RiskFinding::Severity> severity, velmora::support::Date now,
                                 const velmora::support::Calendar& calendar)
    : app(std::move(app)), details(details), severity(severity) {
    // Computed once and used in both the subtitle and the sentence.
    const auto version = this->app.versionText();
    const std::string architecture(AppTexts::architecture(this->app.architecture));

    std::vector<std::string> subtitleParts;
    if (version) {
        subtitleParts.push_back(velmora::support::isolatedText(*version));
    }
    // Version "2.1" gives "2.1 · origin · architecture". Without a version, only origin and
    // architecture are joined.
    subtitleParts.emplace_back(AppTexts::origin(this->app.origin));
    subtitleParts.push_back(architecture);
    subtitle = joined(subtitleParts, " · ");

    sizeText = this->details.size ? AppTexts::size(*this->details.size) : "–";
    lastUsedText = AppTexts::lastUsed(this->details.lastUsed, now, calendar);

    std::vector<std::string> sentence{velmora::support::isolatedText(this->app.name)};
    if (version) {
        sentence.push_back("Version " + velmora::support::isolatedText(*version));
    }
    sentence.push_back(AppTexts::originText(this->app));
    sentence.push_back(architecture);
    // Where sizeText would show "–", the sentence says "unbekannt" instead.
    sentence.push_back("Größe " + (this->details.size ? sizeText : std::string("unbekannt")));
    sentence.push_back(lastUsedText);
    // The severity is mentioned only for an app with a finding.
    if (severity) {
        sentence.push_back("Befund mit Schweregrad " + std::string(severityText(*severity)));
    }
    accessibilityLabel = joined(sentence, ", ");
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::InstalledAppRow>::operator()(const ostrakit::InstalledAppRow& value) const {
    // An absent severity adds 0 in place of an enumerator's value.
    return velmora::support::Hasher{}
        .add(value.app)
        .add(value.details.size)
        .add(value.details.lastUsed)
        .add(value.severity ? static_cast<int>(*value.severity) : 0)
        .add(value.subtitle)
        .add(value.sizeText)
        .add(value.lastUsedText)
        .add(value.accessibilityLabel)
        .value();
}
