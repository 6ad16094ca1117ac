#include "Ostrakit/Presentation/RecordOrder.hpp"

#include <algorithm>

#include "Support/TextComparison.hpp"

namespace ostrakit {

NameSortKey::NameSortKey(std::string_view name, bool folded)
    : name_(name), folded_(folded), ascii_(velmora::support::asciiFinderSortKey(name)), exact_(ascii_.has_value()) {
    if (ascii_ || std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return;
    }
    // Folding keeps the base letters and drops what the collator weighs only after them (accents, case),
    // so the folded form's table key orders by the base letters; for folded names it is the whole key.
    ascii_ = velmora::support::asciiFinderSortKey(velmora::support::foldedIgnoringCaseAndDiacritics(name));
    exact_ = ascii_.has_value() && folded;
}

const std::string& NameSortKey::collated() const {
    if (!collated_) {
        collated_ = folded_ ? RecordOrder::nameKey(name_) : velmora::support::finderSortKey(name_);
    }
    return *collated_;
}

int NameSortKey::compare(const NameSortKey& other) const {
    // Folding an ASCII name only lowers its case, which the table ignores already.
    if (ascii_ && other.ascii_) {
        const int byTable = ascii_->compare(*other.ascii_);
        if (byTable != 0 || (exact_ && other.exact_)) {
            return byTable;
        }
    }
    return collated().compare(other.collated());
}

std::string RecordOrder::nameKey(std::string_view name) {
    // Folding first takes case and diacritics out; the collator then orders digit runs by value. On a
    // folded text no language's tailoring has anything left to act on.
    return velmora::support::finderSortKey(velmora::support::foldedIgnoringCaseAndDiacritics(name));
}

const NameSortKey& RecordOrder::cachedNameKey(std::string_view name) {
    const auto found = keys_.find(name);
    if (found != keys_.end()) {
        return found->second;
    }
    return keys_.try_emplace(name, name, true).first->second;
}

}  // namespace ostrakit
