#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Ostrakit/Records/AppArchitecture.hpp"
#include "Ostrakit/Records/AppOrigin.hpp"
#include "Ostrakit/Records/InstalledApp.hpp"
#include "Ostrakit/Records/SigningInfo.hpp"
#include "Support/Calendar.hpp"
#include "Support/Date.hpp"

namespace ostrakit {

// The fixed German words about installed applications that the list rows, the detail pane and the
// change texts share.
struct AppTexts {
    // A size of files as the Finder writes it: "Null Byte", "12 KB", "1,5 MB".
    static std::string size(std::int64_t bytes);
    // The short origin word: "App Store", "Apple", "Direkt", "Nicht prüfbar", "Homebrew" (any cask).
    static std::string_view origin(const AppOrigin& origin);
    // "Apple Silicon", "Intel", "Universal", "Unbekannt".
    static std::string_view architecture(AppArchitecture architecture);
    // "Zuletzt benutzt: unbekannt", or "Zuletzt benutzt " and the day word ("heute", "vor 3 Tagen").
    static std::string lastUsed(const std::optional<velmora::support::Date>& lastUsed, velmora::support::Date now,
                                const velmora::support::Calendar& calendar);
    // "Apple", "App Store", "Developer ID", "Entwicklerzertifikat", "ad hoc", "keine", "unbekannt".
    static std::string_view signingKind(SigningInfo::Kind kind);
    // The signature's words in the detail pane: "Apple", …, "Entwicklerzertifikat (lokaler Build)",
    // "Ad-hoc-signiert", "Nicht signiert", "Unbekannt".
    static std::string_view signingDetail(SigningInfo::Kind kind);

    // The long origin: "Direkt – <developer>" with the signature's developer name, "Homebrew (Cask <cask>)".
    static std::string originText(const InstalledApp& app);
    // Why the signing is not from this scan: "Signatur nicht geprüft seit 3 Tagen", "Signatur nicht
    // geprüft (Zeitüberschreitung)", "Signatur nach Änderung nicht prüfbar"; none when it is.
    static std::optional<std::string> signingNote(const InstalledApp& app, velmora::support::Date now,
                                                  const velmora::support::Calendar& calendar);
    // The name, then " " and the version text when there is one.
    static std::string nameAndVersion(const InstalledApp& app);
};

}  // namespace ostrakit
