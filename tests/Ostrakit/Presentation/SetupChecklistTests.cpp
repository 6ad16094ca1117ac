/*
 * Checks how the setup checklist turns each setup step and status answer into an item with a
 * state, text, tone and optional action. It also checks how the checklist rolls those items up
 * into attention items, the first open step, the essential-steps check and a summary sentence. The
 * helpers build statuses that know a single answer and leave every other field at its default,
 * which yields a checking item. Item lookup is exercised both through the static
 * `SetupChecklist::item` and through a constructed checklist, and the two must agree.
 */
#include "Ostrakit/Presentation/SetupChecklist.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace ostrakit {
namespace {

using Action = SetupChecklist::Action;
using HelperAction = SetupChecklist::HelperAction;
using Item = SetupChecklist::Item;
using State = SetupChecklist::State;
using Tone = PresentationTone;

// Builds a snapshot holding one source error per given source, all with the same message.
// `needsAttention` only looks at which sources failed. The vector is taken by value so each ID can
// be moved into its error.
Snapshot snapshotFailing(std::vector<SourceID> sources) {
    Snapshot snapshot;
    for (SourceID& source : sources) {
        snapshot.sourceErrors.push_back(SourceError{std::move(source), "kaputt"});
    }
    return snapshot;
}

// A status that knows one answer only.
SetupStatus withAccess(bool granted) {
    // Every other field stays default-constructed, which the checklist reports as
    // `State::checking`, as the all-default status below shows.
    SetupStatus status;
    status.fullDiskAccess = granted;
    return status;
}
SetupStatus withHelper(HelperState state) {
    SetupStatus status;
    status.helper = std::move(state);
    return status;
}
SetupStatus withNotifications(NotificationAuthorization authorization) {
    SetupStatus status;
    status.notifications = authorization;
    return status;
}
SetupStatus withLogin(LoginItemStatus login) {
    SetupStatus status;
    status.launchAtLogin = login;
    return status;
}

// Pins the raw value, title and essential flag of every step in `allCases` order. Only the first
// two steps, full disk access and helper, are essential.
TEST(SetupChecklist, stepsTheirWordsAndOrder) {
    std::vector<std::string_view> words;
    std::vector<bool> essential;
    for (const auto step : velmora::support::allCases<SetupStep>()) {
        words.push_back(velmora::support::rawValue(step));
        words.push_back(SetupStepInfo::title(step));
        essential.push_back(SetupStepInfo::isEssential(step));
    }
    EXPECT_EQ(words, (std::vector<std::string_view>{"fullDiskAccess", "Festplattenvollzugriff", "helper",
                                                    "Helper", "notifications", "Benachrichtigungen",
                                                    "launchAtLogin", "Beim Anmelden starten"}));
    EXPECT_EQ(essential, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(SetupStepInfo::explanation(SetupStep::launchAtLogin),
              "Startet Velmora beim Anmelden, damit keine Änderung unbemerkt bleibt.");
    // Parsing matches raw values only, so the helper's title "Helper" does not parse even though
    // its raw value "helper" differs just in case.
    EXPECT_EQ(velmora::support::parseRawValue<SetupStep>("Helper"), std::nullopt);
}

TEST(SetupChecklist, everyAnswerHasItsItem) {
    const std::optional<Action> none;
    // Each case gives the step to look up, the item expected from the status, and the action's
    // title; the title is empty when the item has no action. `outdated(1, 2)` shows both protocol
    // numbers written into the text. `unreachable("")` shows the message appended after the colon
    // even when it is empty.
    const struct {
        SetupStatus status;
        SetupStep step;
        Item expected;
        const char* actionTitle;
    } cases[] = {
        {SetupStatus{},
         SetupStep::helper,
         {SetupStep::helper, State::checking, "Wird geprüft …", std::nullopt, none},
         ""},
        {withAccess(true),
         SetupStep::fullDiskAccess,
         {SetupStep::fullDiskAccess, State::done, "Erteilt", Tone::positive, none},
         ""},
        {withAccess(false),
         SetupStep::fullDiskAccess,
         {SetupStep::fullDiskAccess, State::open, "Nicht erteilt", Tone::critical,
          Action{Action::OpenFullDiskAccessSettings{}}},
         "Einstellungen öffnen"},
        {withHelper(HelperState::ready()),
         SetupStep::helper,
         {SetupStep::helper, State::done, "Bereit", Tone::positive, none},
         ""},
        {withHelper(HelperState::notInstalled()),
         SetupStep::helper,
         {SetupStep::helper, State::open, "Nicht installiert", Tone::critical,
          Action{Action::Helper{HelperAction::install}}},
         "Installieren"},
        {withHelper(HelperState::awaitingApproval()),
         SetupStep::helper,
         {SetupStep::helper, State::open, "Wartet auf Genehmigung unter „Anmeldeobjekte & Erweiterungen“",
          Tone::warning, Action{Action::Helper{HelperAction::approve}}},
         "Genehmigen"},
        {withHelper(HelperState::outdated(1, 2)),
         SetupStep::helper,
         {SetupStep::helper, State::open, "Veraltet (Protokollversion 1, erwartet 2)", Tone::warning,
          Action{Action::Helper{HelperAction::reinstall}}},
         "Neu installieren"},
        {withHelper(HelperState::unreachable("")),
         SetupStep::helper,
         {SetupStep::helper, State::open, "Nicht erreichbar: ", Tone::critical,
          Action{Action::Helper{HelperAction::reinstall}}},
         "Neu installieren"},
        {withHelper(HelperState::missingFromBundle()),
         SetupStep::helper,
         {SetupStep::helper, State::blocked, "Fehlt im App-Bundle", Tone::critical, none},
         ""},
        {withHelper(HelperState::requiresAdministrator()),
         SetupStep::helper,
         {SetupStep::helper, State::blocked, "Administratorrechte erforderlich", Tone::critical, none},
         ""},
        {withNotifications(NotificationAuthorization::authorized),
         SetupStep::notifications,
         {SetupStep::notifications, State::done, "Erlaubt", Tone::positive, none},
         ""},
        {withNotifications(NotificationAuthorization::notDetermined),
         SetupStep::notifications,
         {SetupStep::notifications, State::open, "Noch nicht erlaubt", Tone::warning,
          Action{Action::RequestNotifications{}}},
         "Erlauben …"},
        {withNotifications(NotificationAuthorization::denied),
         SetupStep::notifications,
         {SetupStep::notifications, State::open, "Abgelehnt", Tone::warning,
          Action{Action::OpenNotificationSettings{}}},
         "Einstellungen öffnen"},
        {withLogin(LoginItemStatus::enabled),
         SetupStep::launchAtLogin,
         {SetupStep::launchAtLogin, State::done, "Aktiv", Tone::positive, none},
         ""},
        {withLogin(LoginItemStatus::disabled),
         SetupStep::launchAtLogin,
         {SetupStep::launchAtLogin, State::open, "Aus", Tone::neutral, none},
         ""},
        {withLogin(LoginItemStatus::requiresApproval),
         SetupStep::launchAtLogin,
         {SetupStep::launchAtLogin, State::open, "Muss unter „Anmeldeobjekte & Erweiterungen“ erlaubt werden",
          Tone::warning, Action{Action::OpenLoginItemSettings{}}},
         "Anmeldeobjekte öffnen"},
    };
    // Collects every produced item in a set, which needs a hash for `Item`, to prove no two
    // answers collapse into the same item.
    std::unordered_set<Item> distinct;
    for (const auto& c : cases) {
        const Item item = SetupChecklist::item(c.step, c.status);
        EXPECT_EQ(item, c.expected) << c.expected.text;
        // Items without an action are compared against an empty title so every case goes through
        // the same check.
        EXPECT_EQ(item.action ? item.action->title() : "", c.actionTitle) << c.expected.text;
        // Looking a step up in a constructed checklist must give exactly the static result.
        EXPECT_EQ(SetupChecklist(c.status).item(c.step), c.expected);
        distinct.insert(item);
    }
    EXPECT_EQ(distinct.size(), std::size(cases));
}

TEST(SetupChecklist, attentionAndItsSummary) {
    // With nothing known, all four steps are checking. Checking items count neither as attention
    // nor as done, so the essentials are not done yet there is no summary.
    const SetupChecklist unknown{SetupStatus{}};
    EXPECT_EQ(unknown.items.size(), 4u);
    for (const Item& item : unknown.items) {
        EXPECT_EQ(item.state, State::checking);
    }
    EXPECT_TRUE(unknown.attentionItems().empty());
    EXPECT_FALSE(unknown.areEssentialStepsDone());
    EXPECT_EQ(unknown.attentionSummary(), std::nullopt);

    // Fields follow step order: access, helper, notifications, login item. Denied notifications
    // and a disabled login item add no attention here, so only access and helper do. In the
    // summary, access reads as missing, the helper as "Helper: " plus its item text, and a shared
    // closing sentence follows.
    const SetupChecklist missing{
        {false, HelperState::notInstalled(), NotificationAuthorization::denied, LoginItemStatus::disabled}};
    EXPECT_EQ(missing.attentionItems().size(), 2u);
    EXPECT_EQ(missing.firstOpenStep(), SetupStep::fullDiskAccess);
    EXPECT_EQ(missing.attentionSummary(),
              "Festplattenvollzugriff fehlt. Helper: Nicht installiert. Ohne sie bleiben Teile des Systems "
              "ungeprüft.");

    // A blocked helper needs attention but is no open step; a disabled login item never needs attention.
    const SetupChecklist blocked{{true, HelperState::missingFromBundle(),
                                  NotificationAuthorization::authorized, LoginItemStatus::disabled}};
    // The blocked helper is the one attention item. `firstOpenStep` skips it, and skips the done
    // steps, landing on the non-essential login item whose state is open.
    EXPECT_EQ(blocked.attentionItems().size(), 1u);
    EXPECT_EQ(blocked.firstOpenStep(), SetupStep::launchAtLogin);
    EXPECT_FALSE(blocked.areEssentialStepsDone());
    EXPECT_EQ(blocked.attentionSummary(),
              "Helper: Fehlt im App-Bundle. Ohne sie bleiben Teile des Systems ungeprüft.");
    // A snapshot without source errors still needs attention because the checklist itself has an
    // attention item.
    EXPECT_TRUE(blocked.needsAttention(snapshotFailing({})));

    const SetupChecklist ready{
        {true, HelperState::ready(), NotificationAuthorization::notDetermined, LoginItemStatus::disabled}};
    // Undetermined notifications do not stop the essentials from counting as done.
    EXPECT_TRUE(ready.areEssentialStepsDone());
    EXPECT_EQ(ready.attentionSummary(), std::nullopt);
    EXPECT_FALSE(ready.needsAttention(snapshotFailing({})));
    // Failing app and launchd sources are not enough for attention, while a failing BTM or system
    // TCC source alone is.
    EXPECT_FALSE(ready.needsAttention(snapshotFailing({SourceID::apps(), SourceID::launchd()})));
    EXPECT_TRUE(ready.needsAttention(snapshotFailing({SourceID::btm()})));
    EXPECT_TRUE(ready.needsAttention(snapshotFailing({SourceID::tccSystem()})));

    // A default-constructed checklist has no items. The essential check is therefore vacuously
    // true, and every lookup and summary comes back empty.
    const SetupChecklist empty;
    EXPECT_TRUE(empty.areEssentialStepsDone());
    EXPECT_EQ(empty.firstOpenStep(), std::nullopt);
    EXPECT_EQ(empty.attentionSummary(), std::nullopt);
    EXPECT_EQ(empty.item(SetupStep::helper), std::nullopt);
}

}  // namespace
}  // namespace ostrakit
