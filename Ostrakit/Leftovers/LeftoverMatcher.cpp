/*
 * Decides, entry by entry, whether a Library item belongs to the application being removed. The
 * constructor gathers everything match needs once: the lower-cased identifier, the team ID, an
 * ownership table over the application and all other installed ones, the notes naming applications
 * that may share items, and the folded name words allowed for matching by name. match then tries
 * group-container names, then identifier-shaped names, and only when both fail and the location
 * allows it, the folded entry name against those words.
 */
#include "Ostrakit/Leftovers/LeftoverMatcher.hpp"

#include "Ostrakit/Leftovers/BundleIdentifierRules.hpp"
#include "Ostrakit/Records/AppleComponent.hpp"
#include "Shared/AppleIdentifier.hpp"
#include "Support/IsolatedText.hpp"
#include "Support/JoinedText.hpp"
#include "Support/TextComparison.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

using velmora::support::foldedIgnoringCaseAndDiacritics;
using velmora::support::joined;
using velmora::support::lowercased;

namespace {

std::optional<std::string> withoutSuffix(std::string_view name, std::string_view suffix) {
    // The name must be strictly longer than the suffix: "com.example.app.plist" gives
    // "com.example.app", while ".plist" alone gives no identifier.
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
        return std::string(name.substr(0, name.size() - suffix.size()));
    }
    return std::nullopt;
}

LeftoverMatcher::Match identifierMatch(const std::optional<std::string>& note) {
    // Any note means another application may share the item, so the match drops from safe to
    // uncertain.
    return {note ? LeftoverConfidence::uncertain : LeftoverConfidence::safe, note};
}

}  // namespace

const std::set<std::string, std::less<>>& LeftoverMatcher::genericNameWords() {
    // Allocated once and never freed, so the set stays usable even from code that runs during
    // static destruction.
    static const std::set<std::string, std::less<>>& words =
        *new std::set<std::string, std::less<>>{
        "app",       "apps",       "application", "applications", "data",      "google",     "microsoft",
        "adobe",     "apple",      "mozilla",     "electron",     "helper",    "helpers",    "updater",
        "update",    "updates",    "support",     "cache",        "caches",    "logs",       "temp",
        "default",   "shared",     "common",      "plugin",       "plugins",   "settings",   "config",
        "configuration", "preferences", "crashpad", "crashes",    "sentry",    "squirrel",   "shipit",
        "sparkle",   "framework",  "frameworks",  "resources",    "library",   "user",       "users",
        "local",     "service",    "services",    "agent",        "daemon",    "launcher",   "installer",
        "setup",     "uninstaller", "utility",    "utilities",    "tools",     "java",       "python",
        "node",      "chromium",   "browser",     "media",        "files",     "documents",  "downloads",
        "desktop",   "backup",     "backups",     "sync",         "cloud",     "storage",    "database",
        "runtime",   "extensions", "profiles",    "sessions",     "state",     "assets",     "models",
        "network",   "system",     "native",      "webkit",       "widget",    "widgets"};
    return words;
}

const std::set<std::string, std::less<>>& LeftoverMatcher::systemComponentNames() {
    static const std::set<std::string, std::less<>>& names =
        *new std::set<std::string, std::less<>>{
        "addressbook", "callhistorydb", "callhistorytransactions", "knowledge", "fileprovider", "clouddocs",
        "crashreporter", "diagnosticreports", "dock", "icloud", "mobilesync", "safari", "syncservices",
        "animoji", "accounts", "cloudkit", "coresimulator", "developer", "metadata", "quicklook", "spotlight",
        "siri", "facetime", "icdd", "ubiquity", "app store", "appstore", "applemediaservices", "bluetooth",
        "calendars", "contacts", "findmy", "homekit", "mail", "maps", "messages", "music", "notes", "photos",
        "podcasts", "reminders", "stocks", "voicememos", "weather", "books", "news", "shortcuts", "freeform",
        "passwords", "journal", "games", "preview", "textedit", "xcode", "itunes", "garageband", "imovie",
        "keynote", "pages", "numbers", "familycircle", "translation", "coreparsec", "sharedfilelist",
        "keychains", "recents", "screen sharing"};
    return names;
}

std::optional<std::string> LeftoverMatcher::alsoBelongsNote(std::vector<std::string> appNames) {
    if (appNames.empty()) {
        return std::nullopt;
    }
    // The copy taken by value is sorted and stripped of duplicates before wrapping, so {"B", "A",
    // "B"} yields a note listing A then B.
    velmora::support::sortUniqueByUnicodeScalars(appNames);
    for (std::string& name : appNames) {
        name = velmora::support::isolatedText(name);
    }
    return "Gehört evtl. auch zu: " + joined(appNames, ", ");
}

LeftoverMatcher::LeftoverMatcher(const InstalledApp& app, const std::vector<InstalledApp>& installedApps,
                                 const SystemAppIdentities& systemApps, const AppleComponent& appleComponent) {
    std::vector<const InstalledApp*> others;
    for (const InstalledApp& candidate : installedApps) {
        // Only the path decides; another copy with the same identifier at a different path stays
        // among the others and later feeds duplicateNote.
        if (candidate.path != app.path) {
            others.push_back(&candidate);
        }
    }
    if (app.bundleID) {
        appID = lowercased(*app.bundleID);
    }
    isAppleApp = appleComponent.isAppleComponent(
        AppIdentity{.bundleID = app.bundleID, .path = app.path, .displayName = app.name, .signing = app.signing});
    isVerifiedAppleApp = removableAppleIdentifier(app, systemApps.identifiers).has_value();

    // The ownership table sees the application first, then the others in installedApps order.
    std::vector<InstalledApp> owners{app};
    for (const InstalledApp* other : others) {
        owners.push_back(*other);
    }
    ownership = BundleIDOwnership(owners, systemApps.identifiers);
    teamID = app.signing.teamID;

    const std::optional<std::string> vendor = app.bundleID ? vendorLabel(*app.bundleID) : std::nullopt;
    std::vector<std::string> sameIdentifier;
    std::vector<std::string> sameTeam;
    std::vector<std::string> sameVendor;
    bool someTeamUncheckable = false;
    for (const InstalledApp* other : others) {
        if (appID && other->bundleID && lowercased(*other->bundleID) == *appID) {
            sameIdentifier.push_back(other->name);
        }
        if (teamID && other->signing.teamID && *other->signing.teamID == *teamID) {
            sameTeam.push_back(other->name);
        }
        if (vendor && other->bundleID && vendorLabel(*other->bundleID) == vendor) {
            sameVendor.push_back(other->name);
        }
        using Kind = SigningInfo::Kind;
        const Kind kind = other->signing.kind;
        // Another application signed as one of these four kinds but lacking a team ID makes the
        // team comparison incomplete, which only shows when no team or vendor peer was found.
        if (!other->signing.teamID &&
            (kind == Kind::appStore || kind == Kind::developerID || kind == Kind::development || kind == Kind::unknown)) {
            someTeamUncheckable = true;
        }
    }
    duplicateNote = alsoBelongsNote(sameIdentifier);
    std::vector<std::string> vendorAndTeam = sameVendor;
    // Vendor and team peers are merged into one list; alsoBelongsNote removes duplicates, so an
    // application in both is named once.
    vendorAndTeam.insert(vendorAndTeam.end(), sameTeam.begin(), sameTeam.end());
    vendorNote = alsoBelongsNote(vendorAndTeam);
    // The team note takes precedence, then the vendor note, then the uncheckable-team warning;
    // with none of them the note stays absent and team containers match as safe.
    if (!sameTeam.empty()) {
        velmora::support::sortUniqueByUnicodeScalars(sameTeam);
        for (std::string& name : sameTeam) {
            name = velmora::support::isolatedText(name);
        }
        teamContainerNote = "Team-ID auch bei: " + joined(sameTeam, ", ");
    } else if (!sameVendor.empty()) {
        teamContainerNote = alsoBelongsNote(sameVendor);
    } else if (someTeamUncheckable) {
        teamContainerNote = "Team-ID nicht bei allen Apps prüfbar";
    }

    // Folded system application names join the fixed component names, so an application named like
    // a system app never matches by name.
    std::set<std::string, std::less<>> excluded(systemComponentNames().begin(), systemComponentNames().end());
    for (const std::string& name : systemApps.names) {
        excluded.insert(foldedIgnoringCaseAndDiacritics(name));
    }
    std::vector<std::string> rawWords{app.name};
    if (vendor) {
        rawWords.push_back(*vendor);
    }
    for (const std::string& raw : rawWords) {
        std::string word = foldedIgnoringCaseAndDiacritics(raw);
        // A word survives only with at least four graphemes and when it is neither generic nor
        // excluded: "Mail" folds to "mail" and is excluded, "Tool" is kept, a three-letter name is
        // dropped. The whole folded name is one word; it is not split.
        if (velmora::support::graphemeCount(word) >= 4 && !genericNameWords().contains(word) &&
            !excluded.contains(word)) {
            names.insert(std::move(word));
        }
    }
}

std::optional<LeftoverMatcher::Match> LeftoverMatcher::match(std::string_view entryName,
                                                             const LeftoverLocation& location) const {
    if (location.naming == LeftoverNaming::groupContainer) {
        const auto container = GroupContainerName::parse(entryName);
        if (!container) {
            return std::nullopt;
        }
        // A team-form container matches only the application's own team, and a rest with Apple's
        // identifier prefix is left to verified Apple applications.
        if (const auto* team = std::get_if<GroupContainerName::Team>(&container->value)) {
            if (!teamID || *teamID != team->team) {
                return std::nullopt;
            }
            if (!isVerifiedAppleApp && lowercased(team->rest).starts_with(velmora::shared::AppleIdentifier::prefix)) {
                return std::nullopt;
            }
            return identifierMatch(teamContainerNote);
        }
        const auto& group = std::get<GroupContainerName::Group>(container->value);
        // A group container counts when its identifier part is owned by this application, not
        // merely equal to its identifier.
        if (appID && ownership.owner(group.rest) == appID) {
            return identifierMatch(duplicateNote);
        }
        return std::nullopt;
    }

    if (appID) {
        std::optional<std::string> identifier;
        switch (location.naming) {
            case LeftoverNaming::bundleID:
                identifier = std::string(entryName);
                break;
            case LeftoverNaming::preferences:
                identifier = withoutSuffix(entryName, ".plist");
                break;
            case LeftoverNaming::savedState:
                identifier = withoutSuffix(entryName, ".savedState");
                break;
            // Group-container locations never get here, having returned above; identifier stays
            // empty.
            case LeftoverNaming::groupContainer:
                break;
        }
        // Matching through ownership lets an entry named after another identifier the application
        // owns count, while one owned by another installed application does not.
        if (identifier && ownership.owner(*identifier) == appID) {
            return identifierMatch(duplicateNote);
        }
    }

    // Without a name to look for, the name tests below cannot match.
    if (!location.allowsNameMatches || isAppleApp || names.empty()) {
        return std::nullopt;
    }
    // An entry naming an Apple identifier or any owned bundle identifier is settled by identifiers
    // alone, so a name match never claims another application's item.
    if (embeddedAppleIdentifier(entryName) || ownership.owner(entryName)) {
        return std::nullopt;
    }
    // The whole folded entry name must equal a name word; a folder "Foobar Data" does not match
    // "foobar".
    if (names.contains(foldedIgnoringCaseAndDiacritics(entryName))) {
        return Match{LeftoverConfidence::uncertain, vendorNote};
    }
    return std::nullopt;
}

}  // namespace ostrakit
