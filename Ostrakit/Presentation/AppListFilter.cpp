/*
 * Narrows and orders the installed-apps list. entriesOf drops applications that fail admits, the
 * folded search or, when asked, having a finding; sortEntries then orders the rest. Sorting works
 * on a side vector of keys, one per entry with its index, so each name's collation key is made
 * once rather than per comparison; the entries are then moved into key order. The title functions
 * give the German label of each setting, and the hash covers the four settings.
 */
#include "Ostrakit/Presentation/AppListFilter.hpp"

#include <algorithm>

#include "Shared/ToolText.hpp"
#include "Support/Hasher.hpp"
#include "Support/TextComparison.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

using velmora::support::containsFolded;

namespace {

// The query arrives already trimmed and folded, and an empty one keeps every application. Fields
// are tried in turn: name, bundle identifier, developer name, then the Homebrew cask. A missing
// optional field never matches.
bool passesSearch(const InstalledApp& app, std::string_view foldedQuery) {
    if (foldedQuery.empty()) {
        return true;
    }
    if (containsFolded(app.name, foldedQuery)) {
        return true;
    }
    if (app.bundleID && containsFolded(*app.bundleID, foldedQuery)) {
        return true;
    }
    if (app.signing.developerName && containsFolded(*app.signing.developerName, foldedQuery)) {
        return true;
    }
    const auto* homebrew = std::get_if<AppOrigin::Homebrew>(&app.origin.value);
    return homebrew != nullptr && containsFolded(homebrew->cask, foldedQuery);
}

// What the name rule compares, made once per entry: the name's collation key (case and diacritics
// folded away, digit runs by value). Paths, compared only between equal names, are read in place.
struct SortKeys {
    std::string name;
    std::size_t index = 0;
};

// Names that are ASCII once folded (nearly all: "Mühlen" folds to "muhlen") get the table-made key;
// one that is not sends every name through the collator, since the two kinds of key do not compare
// with each other.
std::optional<std::string> asciiKey(const std::string& name) {
    // The raw name is tried first, then its folded form.
    if (auto key = velmora::support::asciiFinderSortKey(name)) {
        return key;
    }
    return velmora::support::asciiFinderSortKey(velmora::support::foldedIgnoringCaseAndDiacritics(name));
}

std::vector<SortKeys> keysOf(const std::vector<AppListEntry>& entries) {
    // Keys start empty; a name without an ASCII key stops the first pass, and the second pass
    // replaces every key.
    std::vector<SortKeys> keys(entries.size());
    bool ascii = true;
    // The loop ends at the first name without an ASCII key. Keys made before it are of the table
    // kind and cannot be compared with collator keys.
    for (std::size_t index = 0; index < entries.size() && ascii; ++index) {
        auto key = asciiKey(entries[index].app->name);
        ascii = key.has_value();
        keys[index] = {key ? std::move(*key) : std::string(), index};
    }
    // A single name whose folded form is not ASCII sends all names, ASCII ones included, through
    // finderSortKey.
    if (!ascii) {
        for (std::size_t index = 0; index < entries.size(); ++index) {
            keys[index] = {velmora::support::finderSortKey(
                               velmora::support::foldedIgnoringCaseAndDiacritics(entries[index].app->name)),
                           index};
        }
    }
    return keys;
}

// Larger (or later) first, a known value before an unknown one; nullopt when that does not decide.
template <class T>
std::optional<bool> knownDescending(const std::optional<T>& a, const std::optional<T>& b) {
    // Example: sizes 5 and 3 give true (5 first), 5 and unknown give true, unknown and 3 give
    // false. Equal values or two unknowns give nullopt, which leaves the pair to the name rule.
    if (a && b) {
        if (*a == *b) {
            return std::nullopt;
        }
        return *a > *b;
    }
    if (a.has_value() != b.has_value()) {
        return a.has_value();
    }
    return std::nullopt;
}

}  // namespace

std::string_view AppListFilter::title(AppSortOrder order) {
    switch (order) {
        case AppSortOrder::name:
            return "Name";
        case AppSortOrder::size:
            return "Größe";
        case AppSortOrder::lastUsed:
            return "Zuletzt benutzt";
    }
    // Reached only for a value outside the enum; it yields an empty title.
    return {};
}

std::string_view AppListFilter::title(AppOriginFilter filter) {
    switch (filter) {
        case AppOriginFilter::all:
            return "Alle Herkünfte";
        case AppOriginFilter::appStore:
            return "App Store";
        case AppOriginFilter::homebrew:
            return "Homebrew";
        case AppOriginFilter::apple:
            return "Apple";
        case AppOriginFilter::direct:
            return "Direkt";
    }
    return {};
}

std::string_view AppListFilter::title(AppArchitectureFilter filter) {
    switch (filter) {
        case AppArchitectureFilter::all:
            return "Alle Architekturen";
        case AppArchitectureFilter::appleSilicon:
            return "Apple Silicon";
        case AppArchitectureFilter::intel:
            return "Intel";
        case AppArchitectureFilter::universal:
            return "Universal";
    }
    return {};
}

bool AppListFilter::admits(const InstalledApp& app) const {
    bool originPasses = false;
    switch (origin) {
        case AppOriginFilter::all:
            originPasses = true;
            break;
        case AppOriginFilter::appStore:
            originPasses = app.origin.is<AppOrigin::AppStore>();
            break;
        case AppOriginFilter::homebrew:
            originPasses = app.origin.is<AppOrigin::Homebrew>();
            break;
        case AppOriginFilter::apple:
            originPasses = app.origin.is<AppOrigin::Apple>();
            break;
        case AppOriginFilter::direct:
            originPasses = app.origin.is<AppOrigin::Direct>();
            break;
    }
    if (!originPasses) {
        return false;
    }
    switch (architecture) {
        case AppArchitectureFilter::all:
            return true;
        case AppArchitectureFilter::appleSilicon:
            // The architecture must match exactly, so a universal application fails both the Apple
            // Silicon and the Intel filter.
            return app.architecture == AppArchitecture::appleSilicon;
        case AppArchitectureFilter::intel:
            return app.architecture == AppArchitecture::intel;
        case AppArchitectureFilter::universal:
            return app.architecture == AppArchitecture::universal;
    }
    return false;
}

template <class Apps>
std::vector<AppListEntry> AppListFilter::entriesOf(const Apps& apps, const DetailsByPath& details,
                                                   const SeverityLookup& severity, std::string_view search) const {
    // The search is trimmed and folded once, so every application is compared against the same
    // folded query.
    const std::string_view query = velmora::shared::ToolText::trimWhitespace(search);
    const std::string foldedQuery = velmora::support::foldedIgnoringCaseAndDiacritics(query);
    std::vector<AppListEntry> kept;
    for (const InstalledApp& app : apps) {
        if (!admits(app) || !passesSearch(app, foldedQuery)) {
            continue;
        }
        // Without a lookup no application has a finding, so with onlyFlagged set every application
        // is dropped.
        std::optional<RiskFinding::Severity> found = severity ? severity(app.path) : std::nullopt;
        if (onlyFlagged && !found) {
            continue;
        }
        // Details are found by path. A path with no loaded details gets default AppUsageDetails,
        // and the size and last-use orders treat it as unknown.
        const auto loaded = details.find(app.path);
        // &app points into what `apps` holds, so the entry is valid only while that list lives.
        kept.push_back({&app, loaded != details.end() ? loaded->second : AppUsageDetails{}, found});
    }
    // Sorting comes after filtering, so keys are made only for the kept entries.
    sortEntries(kept, sort);
    return kept;
}

std::vector<AppListEntry> AppListFilter::entries(const std::vector<InstalledApp>& apps,
                                                 const DetailsByPath& details, const SeverityLookup& severity,
                                                 std::string_view search) const {
    return entriesOf(apps, details, severity, search);
}

std::vector<AppListEntry> AppListFilter::entries(const std::vector<SharedInstalledApp>& apps,
                                                 const DetailsByPath& details, const SeverityLookup& severity,
                                                 std::string_view search) const {
    return entriesOf(apps, details, severity, search);
}

void AppListFilter::sortEntries(std::vector<AppListEntry>& entries, AppSortOrder order) {
    std::vector<SortKeys> keys = keysOf(entries);
    const auto byName = [&](const SortKeys& a, const SortKeys& b) {
        // Different collation keys decide by byte order. Equal keys, for example names differing
        // only in case, fall back to the paths in Unicode scalar order.
        if (const int compared = a.name.compare(b.name); compared != 0) {
            return compared < 0;
        }
        return velmora::support::unicodeScalarLess(entries[a.index].app->path, entries[b.index].app->path);
    };
    // Stable: entries equal in every key (the same path twice) keep their order.
    std::stable_sort(keys.begin(), keys.end(), [&](const SortKeys& a, const SortKeys& b) {
        std::optional<bool> decided;
        // For size and last use, knownDescending decides first, and ties or two unknowns fall to
        // byName. The name order uses byName alone.
        if (order == AppSortOrder::size) {
            decided = knownDescending(entries[a.index].details.size, entries[b.index].details.size);
        } else if (order == AppSortOrder::lastUsed) {
            decided = knownDescending(entries[a.index].details.lastUsed, entries[b.index].details.lastUsed);
        }
        return decided ? *decided : byName(a, b);
    });
    std::vector<AppListEntry> sorted;
    sorted.reserve(entries.size());
    // Each index appears exactly once in keys, so no entry is read after it has been moved.
    for (const SortKeys& key : keys) {
        sorted.push_back(std::move(entries[key.index]));
    }
    entries = std::move(sorted);
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::AppListFilter>::operator()(const ostrakit::AppListFilter& value) const {
    return velmora::support::Hasher{}
        .add(value.origin)
        .add(value.architecture)
        .add(value.onlyFlagged)
        .add(value.sort)
        .value();
}
