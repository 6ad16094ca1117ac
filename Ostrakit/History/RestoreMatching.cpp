/*
 * Builds the receipt-to-event map in two passes over the removal events of launchd autostart
 * items. Receipts that name an event join that event directly. The remaining receipts are then
 * placed, newest removal first, on the nearest still-free removal that matches by label, domain
 * and the plist's last two path components.
 */
#include "Ostrakit/History/RestoreMatching.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>

namespace ostrakit {

namespace {

// The last two components the way the platform splits paths: an absolute path starts with the
// component "/", so "/x.plist" gives "/" and "x.plist"; empty components are skipped.
std::vector<std::string_view> lastTwoComponents(std::string_view path) {
    std::vector<std::string_view> components;
    if (path.starts_with('/')) {
        components.push_back("/");
    }
    std::size_t start = 0;
    // The loop runs one step past the last slash so the final component is kept; find then returns
    // npos, which is clamped to size. Example: "/a/b.plist" yields "/", "a", "b.plist", trimmed to
    // "a", "b.plist".
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) {
            components.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    if (components.size() > 2) {
        components.erase(components.begin(), components.end() - 2);
    }
    return components;
}

struct RemovalEvent {
    const HistoryEvent* event;
    const AutostartItem* item;
};

bool fits(const RemovalEvent& removal, const ReceiptEntry& receipt, double toleranceSeconds) {
    const AutostartItem& item = *removal.item;
    if (item.label != receipt.receipt.label) {
        return false;
    }
    // A privileged receipt fits only a system-domain item, and an unprivileged one only a
    // non-system item.
    if (receipt.receipt.isPrivileged != (item.domain == AutostartDomain::system)) {
        return false;
    }
    // An item without a plist path never fits a receipt that lacks an event identifier.
    if (!item.plistPath ||
        lastTwoComponents(*item.plistPath) != lastTwoComponents(receipt.receipt.backupPath)) {
        return false;
    }
    // The bound is inclusive: a removal exactly toleranceSeconds away still fits.
    return std::abs(removal.event->event.detectedAt().secondsSince(receipt.removedAt)) <= toleranceSeconds;
}

}  // namespace

RestoreMatching::ReceiptsByEvent RestoreMatching::match(const std::vector<ReceiptEntry>& receipts,
                                                        const std::vector<HistoryEvent>& events,
                                                        double toleranceSeconds) {
    std::vector<RemovalEvent> removals;
    for (const HistoryEvent& event : events) {
        if (event.event.kind() != ChangeEvent::Kind::removed) {
            continue;
        }
        const auto* item = event.event.subject().get<AutostartItem>();
        if (item != nullptr && item->source == SourceID::launchd()) {
            removals.push_back({&event, item});
        }
    }
    ReceiptsByEvent joined;
    if (removals.empty() || receipts.empty()) {
        return joined;
    }

    for (const ReceiptEntry& receipt : receipts) {
        if (!receipt.eventID) {
            continue;
        }
        // A receipt naming an event that is not among these removals is dropped here; it is not
        // tried again by fit later.
        const auto named = std::find_if(removals.begin(), removals.end(), [&](const RemovalEvent& removal) {
            return removal.event->id == *receipt.eventID;
        });
        if (named != removals.end()) {
            // A later receipt naming the same event replaces the earlier one.
            joined.insert_or_assign(named->event->id, receipt);
        }
    }

    std::vector<const ReceiptEntry*> unnamed;
    for (const ReceiptEntry& receipt : receipts) {
        if (!receipt.eventID) {
            unnamed.push_back(&receipt);
        }
    }
    // Newer receipts choose first; stable sorting keeps the input order among receipts with equal
    // removal times.
    std::stable_sort(unnamed.begin(), unnamed.end(), [](const ReceiptEntry* a, const ReceiptEntry* b) {
        return a->removedAt > b->removedAt;
    });
    for (const ReceiptEntry* receipt : unnamed) {
        const RemovalEvent* best = nullptr;
        double bestDistance = 0;
        for (const RemovalEvent& removal : removals) {
            // Events already joined, by name or by an earlier receipt, are skipped, so no event
            // gets two receipts.
            if (joined.contains(removal.event->id) || !fits(removal, *receipt, toleranceSeconds)) {
                continue;
            }
            const double distance =
                std::abs(removal.event->event.detectedAt().secondsSince(receipt->removedAt));
            // Strict less-than: on equal distance the removal that comes first in events wins.
            if (best == nullptr || distance < bestDistance) {
                best = &removal;
                bestDistance = distance;
            }
        }
        if (best != nullptr) {
            joined.emplace(best->event->id, *receipt);
        }
    }
    return joined;
}

}  // namespace ostrakit
