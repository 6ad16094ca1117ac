/*
 * Tests HistoryFilter, which narrows history events and removal receipts by category, change kind
 * and period, measured from a given now. A default filter passes everything and is not active;
 * changing any one of its three fields makes it active and distinct. Events are classified by
 * their after subject, or by their before when there is no after, and a period keeps events at or
 * after its cutoff. mayHaveMore tells paging whether older events could still match, and
 * restorableReceipts lists receipts not joined to an event, newest first.
 */
#include "Ostrakit/Presentation/HistoryFilter.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include "tests/Ostrakit/History/HistoryTestSupport.hpp"

namespace ostrakit {
namespace {

using velmora::support::Date;
using velmora::support::UUID;
using Category = HistoryFilter::Category;
using Kind = ChangeEvent::Kind;
using Period = HistoryFilter::Period;

// Fixed now; every event and receipt is dated a number of seconds before it.
constexpr Date now{1'000'000};

// Each event gets a random UUID and false in its third field.
HistoryEvent eventOf(std::optional<ChangeSubject> before, std::optional<ChangeSubject> after, Kind kind,
                     double secondsAgo) {
    return HistoryEvent{
        UUID::random(),
        ChangeEvent(kind, std::move(before), std::move(after), now.addingSeconds(-secondsAgo)), false};
}

ReceiptEntry receiptAt(double secondsAgo, const std::string& label = "x") {
    // Each receipt gets a plist path built from its label and no value in its last field.
    return ReceiptEntry{UUID::random(), RemovalReceipt{label, "/b/" + label + ".plist", false, true, true},
                        label, now.addingSeconds(-secondsAgo), std::nullopt};
}

TEST(HistoryFilter, titlesAndTheUnfilteredState) {
    std::vector<std::string_view> titles;
    for (const Category category : HistoryFilter::allCategories) {
        titles.push_back(HistoryFilter::title(category));
    }
    for (const Period period : HistoryFilter::allPeriods) {
        titles.push_back(HistoryFilter::title(period));
    }
    for (const Kind kind : {Kind::added, Kind::removed, Kind::modified}) {
        titles.push_back(HistoryFilter::title(kind));
    }
    EXPECT_EQ(titles,
              (std::vector<std::string_view>{
                  "Alle Arten", "Apps", "Berechtigungen", "Autostart", "Sicherheit", "Letzte 24 Stunden",
                  "Letzte 7 Tage", "Letzte 30 Tage", "Gesamter Verlauf", "Neu", "Entfernt", "Geändert"}));

    const HistoryFilter unfiltered;
    EXPECT_FALSE(unfiltered.isActive());
    // Each of these filters differs from the default in exactly one field.
    const HistoryFilter changed[] = {{Category::apps, std::nullopt, Period::all},
                                     {Category::all, Kind::added, Period::all},
                                     {Category::all, std::nullopt, Period::month}};
    // Four distinct entries in the set show that hashing and equality tell all four filters apart.
    std::unordered_set<HistoryFilter> distinct{unfiltered};
    for (const HistoryFilter& filter : changed) {
        EXPECT_TRUE(filter.isActive());
        EXPECT_NE(filter, unfiltered);
        distinct.insert(filter);
    }
    EXPECT_EQ(distinct.size(), 4u);
    // An absent kind differs from every present one.
    EXPECT_NE((HistoryFilter{Category::all, Kind::modified, Period::all}),
              (HistoryFilter{Category::all, std::nullopt, Period::all}));
    // A week is 604800 seconds (7 × 86400) and a month 2592000 (30 × 86400). The whole history has
    // no cutoff.
    EXPECT_EQ(HistoryFilter::cutoff(Period::week, now), now.addingSeconds(-604'800));
    EXPECT_EQ(HistoryFilter::cutoff(Period::month, now), now.addingSeconds(-2'592'000));
    EXPECT_EQ(HistoryFilter::cutoff(Period::all, now), std::nullopt);
}

TEST(HistoryFilter, eventsPassByCategoryKindAndPeriod) {
    const auto grant = ChangeSubject::grant(testing::grant(TCCScope::user, "kTCCServiceCamera", "c"));
    const auto item = ChangeSubject::autostartItem(testing::autostartItem("agent"));
    const auto check = ChangeSubject::securityCheck(testing::gatekeeperCheck(true));
    const auto app = ChangeSubject::installedApp(testing::installedApp("/Applications/A.app"));
    // The ages put event 1 exactly at the one-day cutoff, event 2 one second older, event 3 within
    // 30 days but beyond 7, and event 4 beyond 30 days.
    const std::vector<HistoryEvent> events{
        eventOf(std::nullopt, grant, Kind::added, 10),         // 0
        eventOf(item, std::nullopt, Kind::removed, 86'400),    // 1: exactly a day ago
        eventOf(check, std::nullopt, Kind::removed, 86'401),   // 2: removed check, told by its before
        eventOf(check, check, Kind::modified, 700'000),        // 3
        eventOf(app, std::nullopt, Kind::removed, 3'000'000),  // 4
        // A modified event is classified by its after.
        eventOf(grant, item, Kind::modified, 5),  // 5
    };
    // Each case lists the indices of the events expected to pass. The autostart category catches
    // event 5 through its after. The day period keeps event 1, exactly at its cutoff, but drops
    // event 2, one second older.
    const struct {
        HistoryFilter filter;
        std::vector<int> expected;
    } cases[] = {
        {{}, {0, 1, 2, 3, 4, 5}},
        {{Category::apps, std::nullopt, Period::all}, {4}},
        {{Category::permissions, std::nullopt, Period::all}, {0}},
        {{Category::autostart, std::nullopt, Period::all}, {1, 5}},
        {{Category::security, Kind::removed, Period::all}, {2}},
        {{Category::all, Kind::modified, Period::all}, {3, 5}},
        {{Category::all, std::nullopt, Period::day}, {0, 1, 5}},
        {{Category::all, std::nullopt, Period::week}, {0, 1, 2, 5}},
        {{Category::all, std::nullopt, Period::month}, {0, 1, 2, 3, 5}},
        {{Category::apps, Kind::added, Period::all}, {}},
    };
    for (const auto& c : cases) {
        std::vector<HistoryEvent> expected;
        for (const int index : c.expected) {
            expected.push_back(events[static_cast<std::size_t>(index)]);
        }
        // apply keeps the passing events in their input order.
        EXPECT_EQ(c.filter.apply(events, now), expected)
            << HistoryFilter::title(c.filter.category) << " " << HistoryFilter::title(c.filter.period);
    }
    EXPECT_TRUE(HistoryFilter{}.apply({}, now).empty());
}

TEST(HistoryFilter, mayHaveMoreStopsAtTheCutoff) {
    const auto item = ChangeSubject::autostartItem(testing::autostartItem("agent"));
    const HistoryEvent atCutoff = eventOf(item, std::nullopt, Kind::removed, 86'400);
    const HistoryEvent justInside = eventOf(item, std::nullopt, Kind::removed, 86'399);
    const HistoryFilter day{Category::all, std::nullopt, Period::day};
    // An event exactly at the cutoff means anything older falls outside the period, so nothing
    // more can match. An event inside the period, no event at all, or a filter without a period
    // all leave more possible.
    EXPECT_FALSE(day.mayHaveMore(&atCutoff, now));
    EXPECT_TRUE(day.mayHaveMore(&justInside, now));
    EXPECT_TRUE(day.mayHaveMore(nullptr, now));
    EXPECT_TRUE(HistoryFilter{}.mayHaveMore(&atCutoff, now));
}

TEST(HistoryFilter, receiptsListedOnTheirOwn) {
    const std::vector<ReceiptEntry> receipts{receiptAt(100, "a"), receiptAt(50, "b"), receiptAt(100, "c"),
                                             receiptAt(90'000, "d"), receiptAt(10, "joined")};
    // The joined receipt's event need not pass the filter: it is never listed on its own.
    const RestoreMatching::ReceiptsByEvent joined{{UUID::random(), receipts[4]}};
    const auto labels = [&](const HistoryFilter& filter) {
        std::vector<std::string> result;
        for (const ReceiptEntry& receipt : filter.restorableReceipts(receipts, joined, now)) {
            result.push_back(receipt.label);
        }
        return result;
    };
    // The receipts are autostart removals, so a filter on any other category, or on the added or
    // modified kinds, lists none. The day period drops d, which is 90000 seconds old.
    const struct {
        HistoryFilter filter;
        std::vector<std::string> expected;
    } cases[] = {
        // Newest first; a and c were removed at the same time and keep their order.
        {{}, {"b", "a", "c", "d"}},
        {{Category::autostart, Kind::removed, Period::day}, {"b", "a", "c"}},
        {{Category::permissions, std::nullopt, Period::all}, {}},
        {{Category::apps, std::nullopt, Period::all}, {}},
        {{Category::security, std::nullopt, Period::all}, {}},
        {{Category::all, Kind::added, Period::all}, {}},
        {{Category::autostart, Kind::modified, Period::all}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(labels(c.filter), c.expected) << HistoryFilter::title(c.filter.category);
    }
}

}  // namespace
}  // namespace ostrakit
