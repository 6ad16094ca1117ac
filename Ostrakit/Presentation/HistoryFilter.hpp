#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "Ostrakit/History/ChangeEvent.hpp"
#include "Ostrakit/History/HistoryEvent.hpp"
#include "Ostrakit/History/ReceiptEntry.hpp"
#include "Ostrakit/History/RestoreMatching.hpp"
#include "Support/Date.hpp"

namespace ostrakit {

// The history screen's filter: which kind of record, which kind of change, how far back. It works on
// what it is handed and is told the current time; it neither loads nor pages.
struct HistoryFilter {
    enum class Category { all, apps, permissions, autostart, security };
    // Fixed spans of seconds, not calendar days.
    enum class Period { day, week, month, all };

    static constexpr std::array allCategories{Category::all, Category::apps, Category::permissions,
                                              Category::autostart, Category::security};
    static constexpr std::array allPeriods{Period::day, Period::week, Period::month, Period::all};

    Category category = Category::all;
    // Absent: every kind of change.
    std::optional<ChangeEvent::Kind> kind;
    Period period = Period::all;

    // "Alle Arten", "Apps", "Berechtigungen", "Autostart", "Sicherheit".
    static std::string_view title(Category category);
    // "Letzte 24 Stunden", "Letzte 7 Tage", "Letzte 30 Tage", "Gesamter Verlauf".
    static std::string_view title(Period period);
    // "Neu", "Entfernt", "Geändert".
    static std::string_view title(ChangeEvent::Kind kind);
    // Now minus the period's span; none for the whole history.
    static std::optional<velmora::support::Date> cutoff(Period period, velmora::support::Date now);

    // Anything but the unfiltered state (all categories, every kind, the whole history).
    bool isActive() const;

    bool matches(const HistoryEvent& event, velmora::support::Date now) const;
    // A receipt stands for a removed autostart item.
    bool matches(const ReceiptEntry& receipt, velmora::support::Date now) const;
    // The matching events in their given order.
    std::vector<HistoryEvent> apply(const std::vector<HistoryEvent>& events,
                                    velmora::support::Date now) const;
    // Whether pages older than the oldest loaded event can still hold matches; true while nothing is
    // loaded.
    bool mayHaveMore(const HistoryEvent* oldestLoaded, velmora::support::Date now) const;
    // The receipts to list on their own: not joined to a loaded event (whether or not that event passes
    // the filter), matching the filter, newest removal first (equal times keep their order).
    std::vector<ReceiptEntry> restorableReceipts(const std::vector<ReceiptEntry>& receipts,
                                                 const RestoreMatching::ReceiptsByEvent& joined,
                                                 velmora::support::Date now) const;

    friend bool operator==(const HistoryFilter&, const HistoryFilter&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::HistoryFilter> {
    std::size_t operator()(const ostrakit::HistoryFilter& value) const;
};
