/*
 * Implements the list filter: the constructor trims and folds the search once, and each keeps
 * overload runs its tests in a fixed order (state, scope, flag, then text), returning false at the
 * first that fails. The title functions map filter values to German labels, and the state labels
 * depend on the list kind.
 */
#include "Ostrakit/Presentation/InventoryFilter.hpp"

#include "Ostrakit/Records/PermissionCatalog.hpp"
#include "Shared/ToolText.hpp"
#include "Support/TextComparison.hpp"

namespace ostrakit {

using velmora::support::containsFolded;

// The search is folded here once per filter, not once per record; every text test hands
// foldedQuery_ to containsFolded unchanged.
InventoryFilter::InventoryFilter(std::string_view search, GrantStateFilter state, ScopeFilter scope,
                                 bool onlyFlagged)
    : foldedQuery_(velmora::support::foldedIgnoringCaseAndDiacritics(
          velmora::shared::ToolText::trimWhitespace(search))),
      state_(state),
      scope_(scope),
      onlyFlagged_(onlyFlagged) {}

std::string_view InventoryFilter::title(GrantStateFilter state, FilterContext context) {
    const bool permissions = context == FilterContext::permissions;
    switch (state) {
        case GrantStateFilter::all:
            return "Alle";
        case GrantStateFilter::allowed:
            return permissions ? "Erlaubt" : "Aktiviert";
        case GrantStateFilter::denied:
            return permissions ? "Verweigert" : "Deaktiviert";
    }
    return {};
}

std::string_view InventoryFilter::title(ScopeFilter scope) {
    switch (scope) {
        case ScopeFilter::all:
            return "Alle";
        case ScopeFilter::user:
            return "Benutzer";
        case ScopeFilter::system:
            return "System";
    }
    return {};
}

bool InventoryFilter::passesFlag(const std::string& recordID, const FlagLookup& isFlagged) const {
    // With onlyFlagged_ off, the lookup is never called; with it on, an empty lookup object keeps
    // nothing.
    return !onlyFlagged_ || (isFlagged && isFlagged(recordID));
}

bool InventoryFilter::keeps(const PermissionGrant& grant, const FlagLookup& isFlagged) const {
    // Passes when the granted flag equals whether allowed is asked for; with denied selected, a
    // granted grant gives true != false and is dropped.
    if (state_ != GrantStateFilter::all &&
        grant.authValue.isGranted() != (state_ == GrantStateFilter::allowed)) {
        return false;
    }
    // Any grant scope other than user counts as system here.
    if (scope_ != ScopeFilter::all && (grant.scope == TCCScope::user) != (scope_ == ScopeFilter::user)) {
        return false;
    }
    if (!passesFlag(grant.id(), isFlagged)) {
        return false;
    }
    if (foldedQuery_.empty()) {
        return true;
    }
    // Tries the client name, then the bundle identifier when present, then the client identifier,
    // and stops at the first match.
    if (containsFolded(grant.client.displayName, foldedQuery_) ||
        (grant.client.bundleID && containsFolded(*grant.client.bundleID, foldedQuery_)) ||
        containsFolded(grant.clientID, foldedQuery_)) {
        return true;
    }
    // A catalogued service matches by its display name only; an unknown one matches by its raw
    // identifier.
    const auto& catalogue = PermissionCatalog::servicesByID();
    const auto service = catalogue.find(grant.service);
    return containsFolded(service != catalogue.end() ? std::string_view(service->second.displayName)
                                                     : std::string_view(grant.service),
                          foldedQuery_);
}

bool InventoryFilter::keeps(const AutostartItem& item, const FlagLookup& isFlagged) const {
    if (state_ != GrantStateFilter::all && item.isEnabled != (state_ == GrantStateFilter::allowed)) {
        return false;
    }
    if (scope_ != ScopeFilter::all &&
        (item.domain == AutostartDomain::user) != (scope_ == ScopeFilter::user)) {
        return false;
    }
    if (!passesFlag(item.id(), isFlagged)) {
        return false;
    }
    if (foldedQuery_.empty() || containsFolded(item.label, foldedQuery_)) {
        return true;
    }
    // An item without owner can match only by its label.
    return item.owner && (containsFolded(item.owner->displayName, foldedQuery_) ||
                          (item.owner->bundleID && containsFolded(*item.owner->bundleID, foldedQuery_)));
}

}  // namespace ostrakit
