/*
 * Tests how RestoreMatching::match pairs removal receipts with history events of launchd items.
 * Local helpers build an agent or daemon whose plist sits in the folder its domain implies, a
 * history event of a chosen kind for that item, and a receipt whose backup path ends in a named
 * folder. joins turns the match result, a map from event id to receipt, back into one receipt
 * index per event. A case table covers the tolerance edges, privilege, label, folder, source and
 * event kind, and the order in which competing receipts and events pair up. A second test covers
 * receipts that name their event by identifier.
 */
#include "Ostrakit/History/RestoreMatching.hpp"

#include <gtest/gtest.h>

#include "tests/Ostrakit/History/HistoryTestSupport.hpp"

namespace ostrakit {
namespace {

using velmora::support::Date;
using velmora::support::UUID;

AutostartItem agent(const std::string& label, AutostartDomain domain = AutostartDomain::user,
                    SourceID source = SourceID::launchd()) {
    AutostartItem item = testing::autostartItem(label, std::move(source));
    item.domain = domain;
    // The domain decides both the kind and the plist folder: system gives a LaunchDaemons path
    // under /Library, and user gives a LaunchAgents path under a home folder.
    item.kind = domain == AutostartDomain::system ? AutostartKind::launchDaemon : AutostartKind::launchAgent;
    item.plistPath = std::string(domain == AutostartDomain::system ? "/Library/LaunchDaemons/"
                                                                   : "/Users/a/Library/LaunchAgents/") +
                     label + ".plist";
    return item;
}

HistoryEvent removal(const AutostartItem& item, double at,
                     ChangeEvent::Kind kind = ChangeEvent::Kind::removed) {
    const ChangeSubject subject = ChangeSubject::autostartItem(item);
    // An added event has no before side, a removed one has no after side, and a modified one
    // carries the same item on both sides.
    if (kind == ChangeEvent::Kind::added) {
        return HistoryEvent{UUID::random(), ChangeEvent(kind, std::nullopt, subject, Date{at}), false};
    }
    return HistoryEvent{
        UUID::random(),
        ChangeEvent(kind, subject,
                    kind == ChangeEvent::Kind::modified ? std::optional(subject) : std::nullopt, Date{at}),
        false};
}

ReceiptEntry receipt(const std::string& label, double removedAt, bool privileged = false,
                     std::optional<UUID> eventID = std::nullopt, std::string folder = "LaunchAgents") {
    // The backup path ends in folder/label.plist, so the cases can make it agree or disagree with
    // the item's own plist folder, as the daemon cases do with "LaunchDaemons".
    return ReceiptEntry{UUID::random(),
                        RemovalReceipt{label, "/Library/Velmora/Backups/X/" + folder + "/" + label + ".plist",
                                       privileged, true, true},
                        label, Date{removedAt}, eventID};
}

// Which receipt (by index) each event (by index) got; -1 for none.
std::vector<int> joins(const std::vector<ReceiptEntry>& receipts, const std::vector<HistoryEvent>& events,
                       double tolerance = RestoreMatching::tolerance) {
    const auto joined = RestoreMatching::match(receipts, events, tolerance);
    std::vector<int> result;
    for (const HistoryEvent& event : events) {
        const auto found = joined.find(event.id);
        int index = -1;
        // An event with no entry in the map keeps -1, because the loop condition fails at once.
        // Otherwise the index of the last receipt equal to the joined one is taken.
        for (std::size_t r = 0; found != joined.end() && r < receipts.size(); ++r) {
            if (receipts[r] == found->second) {
                index = static_cast<int>(r);
            }
        }
        result.push_back(index);
    }
    return result;
}

TEST(RestoreMatching, joinsByComparisonWithinTheTolerance) {
    const AutostartItem user = agent("de.example.sync");
    const AutostartItem daemon = agent("de.example.daemon", AutostartDomain::system);
    const AutostartItem fromBTM = agent("de.example.sync", AutostartDomain::user, SourceID::btm());
    AutostartItem noPlist = user;
    noPlist.plistPath.reset();
    AutostartItem otherFolder = user;
    otherFolder.plistPath = "/Users/a/Library/LaunchDaemons/de.example.sync.plist";
    // The first three cases put the default tolerance at 600 on either side of detection at 1000:
    // receipts at 1600 and 400 join, and one at 1601 does not.
    const struct {
        const char* what;
        std::vector<HistoryEvent> events;
        std::vector<ReceiptEntry> receipts;
        std::vector<int> expected;
    } cases[] = {
        {"exactly the tolerance", {removal(user, 1000)}, {receipt(user.label, 1600)}, {0}},
        {"a second beyond", {removal(user, 1000)}, {receipt(user.label, 1601)}, {-1}},
        {"removed after detection counts too", {removal(user, 1000)}, {receipt(user.label, 400)}, {0}},
        {"system item, privileged receipt",
         {removal(daemon, 1000)},
         {receipt(daemon.label, 1000, true, std::nullopt, "LaunchDaemons")},
         {0}},
        {"system item, unprivileged receipt",
         {removal(daemon, 1000)},
         {receipt(daemon.label, 1000, false, std::nullopt, "LaunchDaemons")},
         {-1}},
        {"user item, privileged receipt", {removal(user, 1000)}, {receipt(user.label, 1000, true)}, {-1}},
        {"other label", {removal(user, 1000)}, {receipt("de.example.other", 1000)}, {-1}},
        {"other folder", {removal(otherFolder, 1000)}, {receipt(user.label, 1000)}, {-1}},
        {"no property list", {removal(noPlist, 1000)}, {receipt(user.label, 1000)}, {-1}},
        {"another source", {removal(fromBTM, 1000)}, {receipt(user.label, 1000)}, {-1}},
        {"an added event",
         {removal(user, 1000, ChangeEvent::Kind::added)},
         {receipt(user.label, 1000)},
         {-1}},
        {"a modified event",
         {removal(user, 1000, ChangeEvent::Kind::modified)},
         {receipt(user.label, 1000)},
         {-1}},
        {"the newer receipt takes the closer event, the older the rest",
         {removal(user, 2000), removal(user, 1500)},
         {receipt(user.label, 1450), receipt(user.label, 1950)},
         {1, 0}},
        {"the older receipt finds nothing left within reach",
         {removal(user, 2000)},
         {receipt(user.label, 1450), receipt(user.label, 1950)},
         {1}},
        {"equal distance: the first event wins",
         {removal(user, 1100), removal(user, 900)},
         {receipt(user.label, 1000)},
         {0, -1}},
        {"no receipts", {removal(user, 1000)}, {}, {-1}},
        {"no events", {}, {receipt(user.label, 1000)}, {}},
    };
    // For two events 50 away from two receipts (receipts at 1450 and 1950, events at 2000 and
    // 1500), receipt 1 takes event 0 and receipt 0 takes event 1.
    for (const auto& c : cases) {
        EXPECT_EQ(joins(c.receipts, c.events), c.expected) << c.what;
    }
}

TEST(RestoreMatching, anEventIdentifierDecidesAlone) {
    const AutostartItem user = agent("de.example.sync");
    // Both events fit the user label within the tolerance, 10 apart, so only the identifiers and
    // the taken state decide the outcome.
    const std::vector<HistoryEvent> events{removal(user, 1000), removal(user, 1010)};
    const UUID missing = UUID::random();
    const std::vector<ReceiptEntry> receipts{
        // Names an event that is not loaded: stays out, although the first event would fit it.
        receipt(user.label, 1000, false, missing),
        // Names the first event; a later receipt naming the same event replaces it.
        receipt(user.label, 5000, false, events[0].id),
        receipt("anything", 9000, true, events[0].id),
        // Would fit the first event best, but that one is taken by identifier.
        receipt(user.label, 1000),
    };
    // Receipt 0 names an unloaded event and joins nothing. Receipt 2 replaces receipt 1 on
    // events[0] despite another label and privilege, since a named identifier skips the
    // comparison. Receipt 3 then falls to events[1], 10 away.
    EXPECT_EQ(joins(receipts, events), (std::vector<int>{2, 3}));

    // An identifier naming an event that is no removal of a launchd item joins nothing.
    const HistoryEvent grantChange{UUID::random(), testing::grantEvent(1, 1000, ChangeEvent::Kind::removed),
                                   false};
    // The receipt names the event exactly and matches its time, so only the event's subject, a
    // grant rather than a launchd item, keeps the result empty.
    EXPECT_TRUE(RestoreMatching::match({receipt(user.label, 1000, false, grantChange.id)}, {grantChange}, 600)
                    .empty());
}

}  // namespace
}  // namespace ostrakit
