/*
 * Checks how FinderTrash turns leftover candidates into one delete event and a per-path outcome
 * report. It uses a scripted event sender that deletes the first items it is handed and returns a
 * chosen code, and a volume checker that refuses listed paths. Candidates are created on a TempMac
 * with a recorded file identity, so that after the event the trash can tell a file that stayed
 * from one that was replaced. Further tests pin the permission and failure texts,
 * UnavailableTrash, and the standard composition on the simulated Mac.
 */
#include "Ostrakit/Actions/FinderTrash.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <mutex>

#include "Platform/MacScreen.hpp"
#include "Simulator/RunningAppsState.hpp"
#include "Simulator/StateFile.hpp"
#include "Simulator/TCCDatabase.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"

namespace ostrakit {
namespace {

using namespace std::chrono_literals;
using ostrakit::testing::TempMac;

// Moves what it is given out of the way (as the Finder would) unless told otherwise, and answers a code.
class ScriptedSender final : public FinderEventSending {
  public:
    explicit ScriptedSender(const TempMac& mac) : mac_(mac) {}

    std::int32_t permissionStatus() override { return status; }
    // Calls the path producer exactly once and records its list, empty lists included. An empty
    // list returns nullopt before touching anything, so lastTimeout keeps its earlier value.
    std::optional<std::int64_t> deleteItems(std::chrono::seconds timeout,
                                            const std::function<std::vector<std::string>()>& paths) override {
        const auto items = paths();
        calls.push_back(items);
        if (items.empty()) {
            return std::nullopt;
        }
        lastTimeout = timeout;
        // Only the first moveFirst items are removed, in list order, from the host tree. The rest
        // stay where they are, as if the Finder had stopped partway.
        for (std::size_t i = 0; i < items.size() && i < moveFirst; ++i) {
            std::filesystem::remove_all(mac_.host(items[i]));
        }
        return code;
    }

    // Returned unchanged by permissionStatus, so tests set it to pick a permission case.
    std::int32_t status = 0;
    // nullopt means the event reported no error; a value is the code the trash must translate.
    std::optional<std::int64_t> code;
    // The default is larger than any list here, so everything sent is removed unless a test lowers
    // it.
    std::size_t moveFirst = 1000;
    std::vector<std::vector<std::string>> calls;
    std::chrono::seconds lastTimeout{0};

  private:
    // Held by reference. The fixture declares mac before sender, so the TempMac is built first and
    // destroyed last.
    const TempMac& mac_;
};

class ListedVolumes final : public TrashVolumeChecking {
  public:
    // Matches on the exact path string only; any other path has no refusal.
    std::optional<std::string> trashRefusal(std::string_view path) const override {
        auto found = refusals.find(std::string(path));
        return found == refusals.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    std::map<std::string, std::string> refusals;
};

// Creates nothing on disk. Without an identity the trash cannot notice that a different file now
// sits at the path.
LeftoverCandidate candidateAt(std::string path, std::optional<FileIdentity> identity = std::nullopt) {
    LeftoverCandidate candidate;
    candidate.path = std::move(path);
    candidate.identity = identity;
    return candidate;
}

class FinderTrashTest : public ::testing::Test {
  protected:
    // Writes the file first, so the identity recorded below is that of the file that exists now.
    LeftoverCandidate candidate(const std::string& path, bool withIdentity = true) {
        mac.build().addFile(path, "inhalt");
        LeftoverCandidate result;
        result.path = path;
        if (withIdentity) {
            result.identity = FileIdentity::atPath(mac.root(), path);
        }
        return result;
    }

    TempMac mac;
    std::shared_ptr<ScriptedSender> sender = std::make_shared<ScriptedSender>(mac);
    std::shared_ptr<ListedVolumes> volumes = std::make_shared<ListedVolumes>();
    // Declared after mac, sender and volumes, so those members are already constructed when trash
    // takes them.
    FinderTrash trash{sender, volumes, mac.sharedRoot()};
};

// Status 0 is granted and -1743 is denied. -600 gives the Finder-not-running text. The other two
// codes shown give an unavailable text that quotes the number.
TEST_F(FinderTrashTest, permissionStatusesMapToTheirCases) {
    struct Case {
        std::int32_t status;
        TrashPermission expected;
    };
    const std::vector<Case> cases{
        {0, TrashPermission::granted()},
        {-1743, TrashPermission::denied()},
        {-600, TrashPermission::unavailable("Der Finder läuft nicht.")},
        {-1744,
         TrashPermission::unavailable("Automation-Freigabe für den Finder nicht prüfbar (Fehler -1744).")},
        {-50, TrashPermission::unavailable("Automation-Freigabe für den Finder nicht prüfbar (Fehler -50).")},
    };
    for (const auto& testCase : cases) {
        sender->status = testCase.status;
        EXPECT_EQ(trash.permission(), testCase.expected) << testCase.status;
    }
    // The settings link is fixed and does not depend on the current status.
    EXPECT_EQ(TrashPermission::settingsURL(),
              std::optional<std::string>(
                  "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"));
}

TEST_F(FinderTrashTest, failureCodesHaveTheirTexts) {
    EXPECT_EQ(FinderTrash::failureText(-1743), "Keine Automation-Freigabe für den Finder");
    EXPECT_EQ(FinderTrash::failureText(-1712), "Finder antwortet nicht – Löschen läuft evtl. weiter");
    EXPECT_EQ(FinderTrash::failureText(-600), "Der Finder läuft nicht.");
    EXPECT_EQ(FinderTrash::failureText(-128), "Abgebrochen (z. B. Passwortabfrage)");
    // A code without its own text falls back to a generic Finder error that quotes the number.
    EXPECT_EQ(FinderTrash::failureText(-8058), "Finder-Fehler -8058");
}

// An empty candidate list gives a default report and never reaches the sender.
TEST_F(FinderTrashTest, nothingToSendGivesAReportWithoutFailure) {
    EXPECT_EQ(trash.trash({}, nullptr), TrashReport{});
    EXPECT_TRUE(sender->calls.empty());

    const auto a = candidate("/Users/anna/Library/Caches/a");
    const auto b = candidate("/Users/anna/Library/Caches/b");
    volumes->refusals[b.path] = "Liegt auf einem schreibgeschützten Volume";
    sender->code = -1712;  // would be reported if anything had been sent
    // Only a is refused by this check. b is refused by the volume table, so every candidate is
    // blocked.
    const auto report = trash.trash({a, b}, [](const LeftoverCandidate& c) -> std::optional<std::string> {
        if (c.path.ends_with("/a")) {
            return "Gehört jetzt zu „Foo“";
        }
        return std::nullopt;
    });
    EXPECT_EQ(report.failure, std::nullopt);
    EXPECT_EQ(report.outcomes,
              (std::map<std::string, TrashItemOutcome>{
                  {a.path, TrashItemOutcome::blocked("Gehört jetzt zu „Foo“")},
                  {b.path, TrashItemOutcome::blocked("Liegt auf einem schreibgeschützten Volume")}}));
    // Even with nothing allowed the sender is called once, with an empty list. The scripted sender
    // answers that with nullopt, which is why no failure is reported.
    EXPECT_EQ(sender->calls, (std::vector<std::vector<std::string>>{{}}));
}

TEST_F(FinderTrashTest, oneEventCarriesTheAllowedCandidatesAndEachGetsItsOutcome) {
    const auto gone = candidate("/Users/anna/Library/Caches/gone");
    const auto network = candidate("/Users/anna/Library/Caches/net");
    const auto twice = candidate("/Users/anna/Library/Caches/twice");
    volumes->refusals[network.path] = "Liegt auf einem Volume ohne Papierkorb (z. B. Netzlaufwerk)";
    int checks = 0;
    // Four candidates, one duplicated and one refused by its volume, lead to three checks. The
    // single event lists each allowed path once, in input order.
    const auto report = trash.trash({gone, network, twice, twice}, [&](const LeftoverCandidate&) {
        ++checks;
        return std::optional<std::string>();
    });
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(sender->calls, (std::vector<std::vector<std::string>>{{gone.path, twice.path}}));
    // The trash passes a 600-second timeout to the event.
    EXPECT_EQ(sender->lastTimeout, 600s);
    EXPECT_EQ(report.failure, std::nullopt);
    EXPECT_EQ(report.outcomes,
              (std::map<std::string, TrashItemOutcome>{
                  {gone.path, TrashItemOutcome::trashed()},
                  {network.path,
                   TrashItemOutcome::blocked("Liegt auf einem Volume ohne Papierkorb (z. B. Netzlaufwerk)")},
                  {twice.path, TrashItemOutcome::trashed()}}));
}

// After the event each item is judged by what is on disk. A missing item is trashed. A file with
// another identity is recreated, whatever the code. A surviving item stays remaining, with the
// code's text or "Noch vorhanden" when there is no code.
TEST_F(FinderTrashTest, whatIsStillThereAfterTheEventDecidesBetweenRemainingAndRecreated) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> code;
        std::size_t moveFirst;
        std::vector<TrashItemOutcome> expected;  // for first, second, replaced, no identity
    };
    const auto timeoutText = "Finder antwortet nicht – Löschen läuft evtl. weiter";
    const std::vector<Case> cases{
        {"the Finder left everything, without an error",
         std::nullopt,
         0,
         {TrashItemOutcome::remaining("Noch vorhanden"), TrashItemOutcome::remaining("Noch vorhanden"),
          TrashItemOutcome::recreated(), TrashItemOutcome::remaining("Noch vorhanden")}},
        {"a time-out after the first item",
         -1712,
         1,
         {TrashItemOutcome::trashed(), TrashItemOutcome::remaining(timeoutText),
          TrashItemOutcome::recreated(), TrashItemOutcome::remaining(timeoutText)}},
        {"the Finder does not run",
         -600,
         0,
         {TrashItemOutcome::remaining("Der Finder läuft nicht."),
          TrashItemOutcome::remaining("Der Finder läuft nicht."), TrashItemOutcome::recreated(),
          TrashItemOutcome::remaining("Der Finder läuft nicht.")}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh TempMac and trash for each case, so files left by one case cannot affect the
        // next. The shared volumes has no refusals.
        TempMac fresh;
        auto localSender = std::make_shared<ScriptedSender>(fresh);
        FinderTrash localTrash{localSender, volumes, fresh.sharedRoot()};
        auto make = [&](const std::string& path, bool identity) {
            fresh.build().addFile(path, "inhalt");
            return candidateAt(path, identity ? FileIdentity::atPath(fresh.root(), path) : std::nullopt);
        };
        const auto first = make("/Users/anna/Library/Logs/first", true);
        const auto second = make("/Users/anna/Library/Logs/second", true);
        const auto replaced = make("/Users/anna/Library/Logs/replaced", true);
        const auto anonymous = make("/Users/anna/Library/Logs/anonymous", false);
        // Something new took the place of `replaced` since it was found (another inode).
        fresh.build().addFile("/Users/anna/Library/Logs/replaced.new", "neu");
        // The rename gives the path a new inode, while replaced keeps the identity of the first
        // file.
        std::filesystem::rename(fresh.host("/Users/anna/Library/Logs/replaced.new"),
                                fresh.host(replaced.path));

        localSender->code = testCase.code;
        // With moveFirst 1 only first is removed. replaced is third in the list, so the sender
        // never removes it in any case.
        localSender->moveFirst = testCase.moveFirst;
        const auto report = localTrash.trash({first, second, replaced, anonymous}, nullptr);
        EXPECT_EQ(report.failure, testCase.code
                                      ? std::optional<std::string>(FinderTrash::failureText(*testCase.code))
                                      : std::nullopt);
        EXPECT_EQ(report.outcomes.at(first.path), testCase.expected[0]);
        EXPECT_EQ(report.outcomes.at(second.path), testCase.expected[1]);
        EXPECT_EQ(report.outcomes.at(replaced.path), testCase.expected[2]);
        EXPECT_EQ(report.outcomes.at(anonymous.path), testCase.expected[3]);
    }
}

TEST_F(FinderTrashTest, anItemThatCannotBeLookedAtIsNeverReportedAsTrashed) {
    // "No such file" means gone, also when a folder on the way became a file; any other failure to
    // look leaves the item remaining with that failure.
    const auto vanished = candidate("/Users/anna/Library/Caches/vanished");
    mac.build().addFile("/Users/anna/Library/Caches/plain.txt", "datei");
    const auto underFile = candidateAt("/Users/anna/Library/Caches/plain.txt/inside");
    // The final component of 300 characters cannot be looked up. Like the loop below, it is never
    // created and has no identity.
    const LeftoverCandidate tooLong = candidateAt("/Users/anna/Library/Caches/" + std::string(300, 'x'));
    // The link points to a path beneath itself, so resolving anything through it can never end.
    mac.build().addSymlink("/Users/anna/Library/Caches/loop", "/Users/anna/Library/Caches/loop/x");
    const LeftoverCandidate throughLoop = candidateAt("/Users/anna/Library/Caches/loop/x/y");
    sender->moveFirst = 1;  // only `vanished` goes

    const auto report = trash.trash({vanished, underFile, tooLong, throughLoop}, nullptr);
    EXPECT_EQ(report.outcomes.at(vanished.path), TrashItemOutcome::trashed());
    // The parent of this path is a regular file, and it counts as gone just like vanished.
    EXPECT_EQ(report.outcomes.at(underFile.path), TrashItemOutcome::trashed());
    const auto& longOutcome = report.outcomes.at(tooLong.path);
    EXPECT_EQ(longOutcome.kind, TrashItemOutcome::Kind::remaining);
    EXPECT_TRUE(longOutcome.text.starts_with("Nicht prüfbar, ob noch vorhanden")) << longOutcome.text;
    const auto& loopOutcome = report.outcomes.at(throughLoop.path);
    EXPECT_EQ(loopOutcome.kind, TrashItemOutcome::Kind::remaining);
    EXPECT_TRUE(loopOutcome.text.starts_with("Nicht prüfbar, ob noch vorhanden")) << loopOutcome.text;
}

// UnavailableTrash never calls the caller's check and never sends anything. Duplicate paths merge
// into one map entry, every outcome is remaining with the same text, and the failure is set even
// for an empty list.
TEST(UnavailableTrash, refusesEverythingWithOneText) {
    UnavailableTrash trash;
    EXPECT_EQ(trash.permission(), TrashPermission::unavailable("Papierkorb ist nicht angebunden."));
    bool checked = false;
    const auto report =
        trash.trash({candidateAt("/a"), candidateAt("/a"), candidateAt("/b")}, [&](const LeftoverCandidate&) {
            checked = true;
            return std::optional<std::string>();
        });
    EXPECT_FALSE(checked);
    EXPECT_EQ(report.failure, std::optional<std::string>("Papierkorb ist nicht angebunden."));
    EXPECT_EQ(report.outcomes, (std::map<std::string, TrashItemOutcome>{
                                   {"/a", TrashItemOutcome::remaining("Papierkorb ist nicht angebunden.")},
                                   {"/b", TrashItemOutcome::remaining("Papierkorb ist nicht angebunden.")}}));
    const auto empty = trash.trash({}, nullptr);
    EXPECT_TRUE(empty.outcomes.empty());
    EXPECT_EQ(empty.failure, std::optional<std::string>("Papierkorb ist nicht angebunden."));
}

// The app's own composition against the simulated Finder, volume table and TCC database.
TEST(FinderTrashOnTheSimulatedMac, movesIntoTheUsersTrashAndReportsPerFile) {
    TempMac mac;
    // Builds the standard sender and volume checker over the simulated Mac root instead of
    // scripted ones.
    auto trash = FinderTrash::standard(mac.sharedRoot());
    // The person leaves the Mac's prompt open: nothing is decided yet.
    velmora::sim::StateFile::write(mac.host("/"), velmora::platform::MacScreen::consentFileName,
                                   nlohmann::ordered_json{{"answer", "unanswered"}});
    // While the consent prompt is unanswered, the permission cannot be decided and reports the
    // -1744 text.
    EXPECT_EQ(trash->permission(), TrashPermission::unavailable(
                                       "Automation-Freigabe für den Finder nicht prüfbar (Fehler -1744)."));
    velmora::sim::TCCGrant grant;
    grant.service = "kTCCServiceAppleEvents";
    grant.client = "de.quenlid.Velmora";
    grant.indirectObject = "com.apple.finder";
    // A user-scope Apple Events grant with the app as client and the Finder as target turns the
    // permission into granted.
    mac.build().addGrant(velmora::sim::TCCScope::user, grant);
    EXPECT_EQ(trash->permission(), TrashPermission::granted());

    // An existing file of the same name in the user's trash makes the moved file arrive renamed,
    // as the checks further down show.
    mac.build().addFile("~/.Trash/Bericht.txt", "alt");
    mac.build().addFile("~/Library/Logs/Bericht.txt", "neu");
    mac.build().addFile("/Volumes/Server/Daten.txt", "fern");
    // The non-local volume makes the remote candidate blocked, so it never reaches the event. The
    // recorded event lists only the local path.
    velmora::sim::VolumeTable::add(mac.host("/"),
                                   {.mountPoint = "/Volumes/Server", .local = false, .readOnly = false});
    const LeftoverCandidate local =
        candidateAt("/Users/anna/Library/Logs/Bericht.txt",
                    FileIdentity::atPath(mac.root(), "/Users/anna/Library/Logs/Bericht.txt"));
    const LeftoverCandidate remote = candidateAt("/Volumes/Server/Daten.txt");

    const auto report = trash->trash({local, remote}, nullptr);
    EXPECT_EQ(report.failure, std::nullopt);
    EXPECT_EQ(report.outcomes.at(local.path), TrashItemOutcome::trashed());
    EXPECT_EQ(report.outcomes.at(remote.path),
              TrashItemOutcome::blocked("Liegt auf einem Volume ohne Papierkorb (z. B. Netzlaufwerk)"));
    EXPECT_EQ(velmora::sim::readHostFile(mac.host("~/.Trash/Bericht 2.txt")), "neu");
    EXPECT_EQ(velmora::sim::readHostFile(mac.host("~/.Trash/Bericht.txt")), "alt");
    const auto events = velmora::sim::FinderState::events(mac.host("/"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["items"], nlohmann::json::array({local.path}));

    // The Finder quits: the permission says so, and so does a delete.
    velmora::sim::FinderState{.running = false, .deleteFault = std::nullopt}.write(mac.host("/"));
    EXPECT_EQ(trash->permission(), TrashPermission::unavailable("Der Finder läuft nicht."));
    mac.build().addFile("~/Library/Logs/zwei.log", "x");
    const auto stopped = trash->trash({candidateAt("/Users/anna/Library/Logs/zwei.log")}, nullptr);
    EXPECT_EQ(stopped.failure, std::optional<std::string>("Der Finder läuft nicht."));
    EXPECT_EQ(stopped.outcomes.at("/Users/anna/Library/Logs/zwei.log"),
              TrashItemOutcome::remaining("Der Finder läuft nicht."));
}

}  // namespace
}  // namespace ostrakit
