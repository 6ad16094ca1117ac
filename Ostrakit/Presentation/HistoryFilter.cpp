/*
 * Decides which history events and removal receipts pass the filter, and gives the German titles
 * of its choices. An event must pass all three tests: its subject's type for the category, its
 * change kind when a kind is set, and its detection time against a cutoff counted back from the
 * given now. apply and restorableReceipts build filtered lists from these tests. mayHaveMore tells
 * the pager whether pages older than the oldest loaded event can still hold matches.
 */
#include "Ostrakit/Presentation/HistoryFilter.hpp"

#include <algorithm>
#include <set>

#include "Support/Hasher.hpp"

namespace ostrakit {

using velmora::support::Date;

namespace {

// All admits every subject, and each other category tests the subject's type. The trailing false
// is reached only for values outside the enumerators.
bool admits(HistoryFilter::Category category, const ChangeSubject& subject) {
    switch (category) {
        case HistoryFilter::Category::all:
            return true;
        case HistoryFilter::Category::apps:
            return subject.is<InstalledApp>();
        case HistoryFilter::Category::permissions:
            return subject.is<PermissionGrant>();
        case HistoryFilter::Category::autostart:
            return subject.is<AutostartItem>();
        case HistoryFilter::Category::security:
            return subject.is<SecurityCheck>();
    }
    return false;
}

// Day is 24 × 3600 = 86,400 seconds, week 7 × 86,400, month 30 × 86,400. All has no span, so it
// has no cutoff.
std::optional<double> span(HistoryFilter::Period period) {
    switch (period) {
        case HistoryFilter::Period::day:
            return 86'400;
        case HistoryFilter::Period::week:
            return 604'800;
        case HistoryFilter::Period::month:
            return 2'592'000;
        case HistoryFilter::Period::all:
            break;
    }
    return std::nullopt;
}

}  // namespace

std::string_view HistoryFilter::title(Category category) {
    switch (category) {
        case Category::all:
            return "Alle Arten";
        case Category::apps:
            return "Apps";
        case Category::permissions:
            return "Berechtigungen";
        case Category::autostart:
            return "Autostart";
        case Category::security:
            return "Sicherheit";
    }
    return {};
}

std::string_view HistoryFilter::title(Period period) {
    switch (period) {
        case Period::day:
            return "Letzte 24 Stunden";
        case Period::week:
            return "Letzte 7 Tage";
        case Period::month:
            return "Letzte 30 Tage";
        case Period::all:
            return "Gesamter Verlauf";
    }
    return {};
}

std::string_view HistoryFilter::title(ChangeEvent::Kind kind) {
    switch (kind) {
        case ChangeEvent::Kind::added:
            return "Neu";
        case ChangeEvent::Kind::removed:
            return "Entfernt";
        case ChangeEvent::Kind::modified:
            return "Geändert";
    }
    return {};
}

std::optional<Date> HistoryFilter::cutoff(Period period, Date now) {
    const auto seconds = span(period);
    if (!seconds) {
        return std::nullopt;
    }
    // For a day, the cutoff is now moved back by 86,400 seconds.
    return now.addingSeconds(-*seconds);
}

bool HistoryFilter::isActive() const {
    // Compares against a default filter, so the filter counts as active once any one of category,
    // kind or period differs from the default.
    return *this != HistoryFilter{};
}

bool HistoryFilter::matches(const HistoryEvent& event, Date now) const {
    if (!admits(category, event.event.subject())) {
        return false;
    }
    if (kind && event.event.kind() != *kind) {
        return false;
    }
    const auto from = cutoff(period, now);
    // The cutoff is inclusive: an event detected exactly at the cutoff still passes.
    return !from || event.event.detectedAt() >= *from;
}

bool HistoryFilter::matches(const ReceiptEntry& receipt, Date now) const {
    // Every receipt counts as the removal of an autostart item. Other categories therefore drop
    // all receipts, and a set kind keeps them only when it is removed.
    if (category != Category::all && category != Category::autostart) {
        return false;
    }
    if (kind && *kind != ChangeEvent::Kind::removed) {
        return false;
    }
    const auto from = cutoff(period, now);
    return !from || receipt.removedAt >= *from;
}

std::vector<HistoryEvent> HistoryFilter::apply(const std::vector<HistoryEvent>& events, Date now) const {
    std::vector<HistoryEvent> kept;
    // Keeps the matching events in their input order.
    std::copy_if(events.begin(), events.end(), std::back_inserter(kept),
                 [&](const HistoryEvent& event) { return matches(event, now); });
    return kept;
}

bool HistoryFilter::mayHaveMore(const HistoryEvent* oldestLoaded, Date now) const {
    const auto from = cutoff(period, now);
    // Without a cutoff, older pages can always match. With nothing loaded, there is no oldest
    // event to judge by.
    if (oldestLoaded == nullptr || !from) {
        return true;
    }
    // Strict comparison: if the oldest loaded event sits exactly at the cutoff, every older page
    // lies before the cutoff and cannot match.
    return oldestLoaded->event.detectedAt() > *from;
}

std::vector<ReceiptEntry> HistoryFilter::restorableReceipts(const std::vector<ReceiptEntry>& receipts,
                                                            const RestoreMatching::ReceiptsByEvent& joined,
                                                            Date now) const {
    // Collects the receipts already joined to a loaded event, whether or not that event passes, so
    // they are left out of the standalone list.
    std::set<velmora::support::UUID> joinedIDs;
    for (const auto& [eventID, receipt] : joined) {
        joinedIDs.insert(receipt.id);
    }
    std::vector<ReceiptEntry> kept;
    for (const ReceiptEntry& receipt : receipts) {
        if (!joinedIDs.contains(receipt.id) && matches(receipt, now)) {
            kept.push_back(receipt);
        }
    }
    // Sorts newest removal first. The sort is stable, so receipts with equal times keep their
    // input order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ReceiptEntry& a, const ReceiptEntry& b) { return a.removedAt > b.removedAt; });
    return kept;
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::HistoryFilter>::operator()(const ostrakit::HistoryFilter& value) const {
    // An absent kind adds −1 in place of an enumerator's value.
    return velmora::support::Hasher{}
        .add(static_cast<int>(value.category))
        .add(value.kind ? static_cast<int>(*value.kind) : -1)
        .add(static_cast<int>(value.period))
        .value();
}
