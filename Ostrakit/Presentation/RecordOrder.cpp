#include "Ostrakit/Presentation/RecordOrder.hpp"

#include "Support/TextComparison.hpp"

namespace ostrakit {

std::string RecordOrder::nameKey(std::string_view name) {
    // Folding first takes case and diacritics out; the collator then orders digit runs by value. On a
    // folded text no language's tailoring has anything left to act on.
    return velmora::support::finderSortKey(velmora::support::foldedIgnoringCaseAndDiacritics(name));
}

const std::string& RecordOrder::cachedNameKey(const std::string& name) {
    const auto found = keys_.find(name);
    if (found != keys_.end()) {
        return found->second;
    }
    return keys_.emplace(name, nameKey(name)).first->second;
}

}  // namespace ostrakit
