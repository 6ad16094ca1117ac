/*
 * Builds the list of owner bundle identifiers and answers which of them owns a Library name. The
 * list constructor normalises the given identifiers (lower-cased, at least two non-empty labels,
 * deduplicated) and orders them longest first. lookup_ mirrors that list, so owner() tests the
 * name's prefixes instead of walking it. The application constructor only chooses which bundle
 * identifiers go in.
 */
#include "Ostrakit/Leftovers/BundleIDOwnership.hpp"

#include <algorithm>
#include <utility>

#include "Ostrakit/Leftovers/BundleIdentifierRules.hpp"
#include "Shared/AppleIdentifier.hpp"
#include "Support/TextComparison.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

using velmora::support::lowercased;

namespace {

// Rejects any empty label, including one from a leading or trailing dot: "com.foo" passes, "com"
// has one label, and "com..foo", ".com" and "" fail.
bool hasTwoFullLabels(std::string_view identifier) {
    std::size_t labels = 1;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= identifier.size(); ++at) {
        if (at == identifier.size() || identifier[at] == '.') {
            if (at == start) {
                return false;
            }
            if (at < identifier.size()) {
                ++labels;
            }
            start = at + 1;
        }
    }
    return labels >= 2;
}

}  // namespace

BundleIDOwnership::BundleIDOwnership(const std::vector<std::string>& given) {
    std::vector<std::string> kept;
    for (const std::string& identifier : given) {
        std::string lower = lowercased(identifier);
        if (hasTwoFullLabels(lower)) {
            kept.push_back(std::move(lower));
        }
    }
    // Plain order first, duplicates out; then a stable sort by length keeps that order among equals.
    velmora::support::sortUniqueByUnicodeScalars(kept);
    std::vector<std::pair<std::size_t, std::string>> byLength;
    byLength.reserve(kept.size());
    for (std::string& identifier : kept) {
        // Length in graphemes, not bytes, so a multibyte character counts once.
        const std::size_t length = velmora::support::graphemeCount(identifier);
        byLength.emplace_back(length, std::move(identifier));
    }
    // Descending by length; being stable, it keeps the scalar order from the sort above among
    // equal lengths.
    std::stable_sort(byLength.begin(), byLength.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    identifiers.reserve(byLength.size());
    for (auto& entry : byLength) {
        identifiers.push_back(std::move(entry.second));
    }
    lookup_.insert(identifiers.begin(), identifiers.end());
}

BundleIDOwnership::BundleIDOwnership(const std::vector<InstalledApp>& apps,
                                     const std::set<std::string>& systemIdentifiers)
    : BundleIDOwnership([&] {
          std::vector<std::string> taken;
          for (const InstalledApp& app : apps) {
              if (!app.bundleID) {
                  continue;
              }
              // Every non-Apple identifier goes in; an Apple one only when it is a removable Apple
              // application. It is passed as written, and the delegated constructor lower-cases
              // it.
              if (!lowercased(*app.bundleID).starts_with(velmora::shared::AppleIdentifier::prefix) ||
                  removableAppleIdentifier(app, systemIdentifiers)) {
                  taken.push_back(*app.bundleID);
              }
          }
          return taken;
      }()) {}

std::optional<std::string> BundleIDOwnership::owner(std::string_view identifier) const {
    std::string lower = lowercased(identifier);
    if (lookup_.contains(lower)) {
        return lower;
    }
    // Walks the dots from the right: for "com.foo.app.pro.cache" it tries "com.foo.app.pro", then
    // "com.foo.app", then "com.foo". A dot at position 0 ends the walk, since it would give an
    // empty prefix. isIdentifier then refuses prefixes with fewer than three labels.
    for (std::size_t dot = lower.rfind('.'); dot != std::string::npos && dot > 0; dot = lower.rfind('.', dot - 1)) {
        const std::string prefix = lower.substr(0, dot);
        if (lookup_.contains(prefix) && isIdentifier(lower, prefix)) {
            return prefix;
        }
    }
    return std::nullopt;
}

}  // namespace ostrakit
