/*
 * Exercises LeftoverMatcher, which decides for one removed app whether an entry in a given library
 * location belongs to it, with which confidence and which note. A fixture builds a scratch Mac
 * layout and picks locations from its leftover list by index. It constructs a fresh matcher per
 * call from the removed app, the other installed apps and a fixed set of system identities. One
 * test walks the matching rules by identifier, team ID and name. The other checks the notes that
 * warn when other installed apps may share an item.
 */
#include <gtest/gtest.h>

#include "Ostrakit/Foundation/TempMac.hpp"
#include "Ostrakit/Leftovers/LeftoverMatcher.hpp"
#include "Ostrakit/Records/AppleComponent.hpp"

namespace ostrakit {

// gtest finds this overload to print a Match in failure output: the confidence's raw value, then
// the note or a placeholder.
void PrintTo(const LeftoverMatcher::Match& match, std::ostream* out) {
    *out << velmora::support::rawValue(match.confidence) << " / " << match.note.value_or("(ohne Hinweis)");
}

namespace {

using C = LeftoverConfidence;
using Match = LeftoverMatcher::Match;

// An empty path defaults to /Applications/<name>.app; passing a path lets two copies of one app
// live in different folders.
InstalledApp app(std::string name, std::optional<std::string> identifier, std::optional<std::string> team,
                 SigningInfo::Kind kind = SigningInfo::Kind::developerID, std::string path = {}) {
    InstalledApp made;
    made.path = path.empty() ? "/Applications/" + name + ".app" : path;
    made.name = std::move(name);
    made.bundleID = std::move(identifier);
    made.signing.kind = kind;
    made.signing.teamID = std::move(team);
    return made;
}

class LeftoverMatcherTests : public ::testing::Test {
  protected:
    // The removed app is inserted first among the installed apps, so the matcher always sees it as
    // installed. The system identities hold one system bundle identifier and two component names
    // that name matching must refuse.
    LeftoverMatcher matcher(const InstalledApp& removed, std::vector<InstalledApp> others) {
        others.insert(others.begin(), removed);
        const SystemAppIdentities system{{"com.apple.notes"}, {"Notes", "Schachbrett"}};
        return LeftoverMatcher(removed, others, system, AppleComponent(mac.sharedRoot()));
    }

    testing::TempMac mac;
    LibraryLayout layout{mac.sharedRoot(), "/Users/anna"};
    std::vector<LeftoverLocation> locations = layout.leftoverLocations();
    // These references point into locations, so they rely on the index order leftoverLocations
    // returns. They also rely on members initialising in declaration order: layout, then
    // locations, then these. locations must not be resized afterwards.
    const LeftoverLocation& containers = locations[0];
    const LeftoverLocation& groups = locations[1];
    const LeftoverLocation& support = locations[2];
    const LeftoverLocation& preferences = locations[4];
    const LeftoverLocation& savedState = locations[6];
    const LeftoverLocation& logs = locations[9];
};

TEST_F(LeftoverMatcherTests, MatchesByIdentifierTeamAndName) {
    const auto foo = app("Foobar", "com.foo.app", "ABCDE12345");
    const auto pro = app("Foobar Pro", "com.foo.app.pro", "ZZZZZ99999");
    const auto nameless = app("Namenlos", std::nullopt, "NAMEN00000");
    // "Über Tool" must match the plain lowercase "uber tool", and its identifier's vendor label
    // "werkzeugbau" also counts as a name.
    const auto uber = app("Über Tool", "de.werkzeugbau.ueber", "QQQQQ11111");
    const auto pages = app("Pages", "com.apple.iWork.Pages", std::nullopt, SigningInfo::Kind::apple);
    // Data and Notes have ordinary identifiers, but their names must not match: one is a generic
    // word, the other is among the fixture's system component names.
    const auto data = app("Data", "com.data.data", "DDDDD11111");
    const auto notes = app("Notes", "de.notes.app", "NNNNN11111");
    const auto tiny = app("Foo", "de.tinyapps.foo", "TTTTT11111");
    struct Case {
        const InstalledApp* removed;
        const LeftoverLocation* location;
        const char* entry;
        std::optional<Match> expected;
    };
    const std::optional<Match> none;
    const Match safe{C::safe, std::nullopt};
    // Identifier matches are safe unless a more specific installed identifier (the Pro edition)
    // owns the entry. Preferences need ".plist" after a non-empty stem. Group containers match by
    // "group." plus an identifier under the app's, or by the app's own team ID unless the rest
    // names Apple. Name matches are uncertain, ignore case, and come back here only in Application
    // Support. Apple apps get none.
    const std::vector<Case> cases = {
        {&foo, &support, "com.foo.app", safe},
        {&foo, &support, "COM.Foo.App.Cache", safe},
        {&foo, &support, "com.foo.app.pro.cache", none},  // belongs to the Pro edition
        {&foo, &containers, "com.foo.application", none},
        {&foo, &preferences, "com.foo.app.plist", safe},
        {&foo, &preferences, ".plist", none},
        {&foo, &preferences, "com.foo.app", none},
        {&foo, &savedState, "com.foo.app.savedState", safe},
        {&foo, &groups, "group.com.foo.app.shared", safe},
        {&foo, &groups, "group.com.foo.app.pro", none},
        {&foo, &groups, "ABCDE12345.com.foo", safe},
        {&foo, &groups, "ABCDE12345.com.apple.shared", none},
        {&foo, &groups, "ZZZZZ99999.com.foo", none},
        {&foo, &groups, "Foobar", none},  // group containers are never matched by name
        {&foo, &support, "Foobar", Match{C::uncertain, std::nullopt}},
        {&foo, &support, "FOOBAR", Match{C::uncertain, std::nullopt}},
        {&foo, &logs, "Foobar.log", none},
        {&foo, &containers, "Foobar", none},  // no name matches in Containers
        {&foo, &support, "com.apple.Foobar", none},
        {&nameless, &support, "Namenlos", Match{C::uncertain, std::nullopt}},
        {&nameless, &groups, "NAMEN00000.de.namenlos", safe},
        {&nameless, &groups, "group.de.namenlos", none},
        {&nameless, &support, "de.namenlos", none},
        {&uber, &support, "uber tool", Match{C::uncertain, std::nullopt}},
        {&uber, &support, "Werkzeugbau", Match{C::uncertain, std::nullopt}},  // the vendor label
        {&pages, &support, "Pages", none},  // Apple's apps get no name matches
        {&pages, &containers, "com.apple.iWork.Pages", safe},
        {&data, &support, "Data", none},    // a generic word
        {&notes, &support, "Notes", none},  // a system component
        {&tiny, &support, "Foo", none},     // too short
    };
    // A new matcher per case with all eight apps installed, so ownership by the Pro edition and
    // name clashes between apps are always in play.
    for (const Case& c : cases) {
        const auto m = matcher(*c.removed, {foo, pro, nameless, uber, pages, data, notes, tiny});
        EXPECT_EQ(m.match(c.entry, *c.location), c.expected) << c.removed->name << " / " << c.entry;
    }
}

// Wolke Beta has the same identifier apart from case and the same team. Wolkig Foto shares only
// the vendor label "wolkig", and Regen shares only the team ID. The duplicate note names only the
// same-identifier copy. The vendor note names all three, sorted. The team note names the two with
// the same team ID. Each note turns the matching kind of safe match into an uncertain one.
TEST_F(LeftoverMatcherTests, NotesWarnOfOtherAppsThatMayShareAnItem) {
    const auto sync = app("Wolke", "de.wolkig.sync", "ABCDE12345");
    const auto copy = app("Wolke Beta", "DE.wolkig.SYNC", "ABCDE12345", SigningInfo::Kind::developerID,
                          "/Users/anna/Applications/Wolke Beta.app");
    const auto sibling = app("Wolkig Foto", "de.wolkig.foto", "FFFFF00000");
    const auto teammate = app("Regen", "de.regen.app", "ABCDE12345");
    const auto unchecked = app("Ohne Team", "de.ohneteam.app", std::nullopt, SigningInfo::Kind::appStore);

    const auto all = matcher(sync, {copy, sibling, teammate});
    EXPECT_EQ(all.duplicateNote, "Gehört evtl. auch zu: Wolke Beta");
    EXPECT_EQ(all.vendorNote, "Gehört evtl. auch zu: Regen, Wolke Beta, Wolkig Foto");
    EXPECT_EQ(all.teamContainerNote, "Team-ID auch bei: Regen, Wolke Beta");
    EXPECT_EQ(all.match("de.wolkig.sync", support),
              (Match{C::uncertain, std::string("Gehört evtl. auch zu: Wolke Beta")}));
    EXPECT_EQ(all.match("ABCDE12345.de.wolkig", groups),
              (Match{C::uncertain, std::string("Team-ID auch bei: Regen, Wolke Beta")}));
    EXPECT_EQ(all.match("Wolke", support),
              (Match{C::uncertain, std::string("Gehört evtl. auch zu: Regen, Wolke Beta, Wolkig Foto")}));

    // With no team mate, the team container note falls back to the vendor-style note. An App Store
    // app without a team ID makes the team unverifiable. An ad hoc app without a team ID is
    // ignored and leaves no note.
    EXPECT_EQ(matcher(sync, {sibling}).teamContainerNote, "Gehört evtl. auch zu: Wolkig Foto");
    EXPECT_EQ(matcher(sync, {unchecked}).teamContainerNote, "Team-ID nicht bei allen Apps prüfbar");
    EXPECT_EQ(matcher(sync, {app("Ad hoc", "de.adhoc.x", std::nullopt, SigningInfo::Kind::adHoc)}).teamContainerNote,
              std::nullopt);
    const auto alone = matcher(sync, {});
    EXPECT_EQ(alone.match("de.wolkig.sync", support), (Match{C::safe, std::nullopt}));
    // names holds the lowercased app name and vendor label that name matching compares against.
    EXPECT_EQ(alone.names, (std::set<std::string>{"wolke", "wolkig"}));

    // No apps give no note. Duplicates are removed and the rest are sorted by byte value, so
    // uppercase "Zeta" precedes "a" and "Äpfel" comes last.
    EXPECT_EQ(LeftoverMatcher::alsoBelongsNote({}), std::nullopt);
    EXPECT_EQ(LeftoverMatcher::alsoBelongsNote({"b", "Zeta", "a", "b", "Äpfel"}),
              "Gehört evtl. auch zu: Zeta, a, b, Äpfel");
}

}  // namespace
}  // namespace ostrakit
