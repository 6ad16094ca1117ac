/*
 * Checks how SelectionToggleRow turns permission grants, autostart items and leftover rows into
 * its Content, and how the widget ties its checkbox to a CleanupModel's selection. Three helpers
 * build fixed records that differ only in the arguments the cases vary; content() takes an
 * ActionAvailability for grants and items and an optional context string for leftovers. The widget
 * tests bind rows through SelectionBinding::of the fixture's model and check ticking, the
 * read-only lock, middle eliding of long paths, the badge's place right after the title, and the
 * headers and rows of LeftoverSectionsList.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include "../QtTestApp.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/HintLabel.hpp"
#include "Velmora/Components/LeftoverSectionsList.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/SectionHeader.hpp"
#include "Velmora/Components/SelectionToggleRow.hpp"
#include "Velmora/Models/CleanupModel.hpp"

namespace velmora::app {
namespace {

using ostrakit::ActionAvailability;
using ostrakit::ActionAvailabilityReason;
using ostrakit::AuthValue;
using Content = SelectionToggleRow::Content;

// Client name and identifier are fixed, so only the service, auth value and optional target change
// between cases; the cases expect a target to be appended to the title.
ostrakit::PermissionGrant grant(std::string service, AuthValue value, std::optional<std::string> target = {}) {
    ostrakit::PermissionGrant grant;
    grant.service = std::move(service);
    grant.client.displayName = "Notizen";
    grant.clientID = "com.example.notes";
    grant.authValue = value;
    grant.target = std::move(target);
    return grant;
}

// The label is the same for every item and the owner is attached only when given, so the cases can
// take the expected id from item({}, {}): the id must not depend on owner or program.
ostrakit::AutostartItem item(std::optional<std::string> owner, std::optional<std::string> program) {
    ostrakit::AutostartItem item;
    item.label = "com.example.agent";
    item.program = std::move(program);
    if (owner) {
        item.owner = ostrakit::AppIdentity{};
        item.owner->displayName = *owner;
    }
    return item;
}

// Every leftover is a 12 MB cache candidate built against a home directory, which the expected
// titles show shortened to a leading ~.
ostrakit::LeftoverRow leftover(const std::string& path, ostrakit::LeftoverConfidence confidence,
                               std::optional<std::string> note = {}) {
    ostrakit::LeftoverCandidate candidate;
    candidate.path = path;
    candidate.kind = ostrakit::LeftoverKind::caches;
    candidate.confidence = confidence;
    candidate.size = ostrakit::FileSize::ofBytes(12'000'000);
    candidate.note = std::move(note);
    return ostrakit::LeftoverRow(candidate, false, "/Users/anna");
}

TEST(SelectionToggleRowTests, GrantsAndAutostartItemsGetTheirTextsAndThePolicysReason) {
    testing::application();
    // A read-only availability whose reason becomes the row's disabled text and the tail of its
    // accessibility label.
    const auto apple = ActionAvailability::readOnly(ActionAvailabilityReason::appleComponent);
    const auto camera = grant("kTCCServiceCamera", AuthValue::Allowed{});
    // Unknown{7} checks that an unmapped auth value shows its raw number, and the target checks
    // that it is appended to the title after Ziel.
    const auto events = grant("kTCCServiceAppleEvents", AuthValue::Unknown{7}, "com.apple.finder");
    struct Case {
        Content actual;
        Content expected;
    };
    // Each expected Content lists id, title, detail, badge, note, disabled reason and
    // accessibility label; the label joins the kind word, title, detail and any reason with commas
    // and skips what is absent, so the last item without owner or program ends at its title. The
    // fourth case shows the owner's name wins over the program as detail.
    const Case cases[] = {
        {SelectionToggleRow::content(camera, ActionAvailability::available()),
         {camera.id(), QStringLiteral("Kamera"), QStringLiteral("Erlaubt"), {}, {}, {},
          QStringLiteral("Berechtigung Kamera, Erlaubt")}},
        {SelectionToggleRow::content(camera, apple),
         {camera.id(), QStringLiteral("Kamera"), QStringLiteral("Erlaubt"), {}, {},
          QStringLiteral("Apple-Komponenten sind schreibgeschützt"),
          QStringLiteral("Berechtigung Kamera, Erlaubt, Apple-Komponenten sind schreibgeschützt")}},
        {SelectionToggleRow::content(events, ActionAvailability::available()),
         {events.id(), QStringLiteral("Automation (Ziel: com.apple.finder)"), QStringLiteral("Unbekannt (7)"), {}, {},
          {}, QStringLiteral("Berechtigung Automation (Ziel: com.apple.finder), Unbekannt (7)")}},
        {SelectionToggleRow::content(item("Notizen", "/Applications/Notizen.app/helper"),
                                     ActionAvailability::available()),
         {item({}, {}).id(), QStringLiteral("com.example.agent"), QStringLiteral("Notizen"), {}, {}, {},
          QStringLiteral("Autostart-Eintrag com.example.agent, Notizen")}},
        {SelectionToggleRow::content(item({}, "/usr/local/bin/agent"),
                                     ActionAvailability::readOnly(ActionAvailabilityReason::noPlist)),
         {item({}, {}).id(), QStringLiteral("com.example.agent"), QStringLiteral("/usr/local/bin/agent"), {}, {},
          QStringLiteral("Keine launchd-Plist bekannt"),
          QStringLiteral("Autostart-Eintrag com.example.agent, /usr/local/bin/agent, Keine launchd-Plist bekannt")}},
        {SelectionToggleRow::content(item({}, {}), ActionAvailability::available()),
         {item({}, {}).id(), QStringLiteral("com.example.agent"), {}, {}, {}, {},
          QStringLiteral("Autostart-Eintrag com.example.agent")}},
    };
    // Comparing field by field makes a failure name the field that differs instead of the whole
    // Content.
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual.id, c.expected.id);
        EXPECT_EQ(c.actual.title, c.expected.title);
        // Content has no trace of its own here, so the expected title tags a differing detail.
        EXPECT_EQ(c.actual.detail, c.expected.detail) << c.expected.title.toStdString();
        EXPECT_EQ(c.actual.badge, c.expected.badge);
        EXPECT_EQ(c.actual.note, c.expected.note);
        EXPECT_EQ(c.actual.disabledReason, c.expected.disabledReason);
        EXPECT_EQ(c.actual.accessibilityLabel, c.expected.accessibilityLabel);
    }
}

TEST(SelectionToggleRowTests, LeftoversShowSizeContextConfidenceAndNote) {
    testing::application();
    // The asserts pin that LeftoverRow preselects a safe candidate but not an uncertain one.
    const auto safe = leftover("/Users/anna/Library/Caches/com.example.notes", ostrakit::LeftoverConfidence::safe);
    const auto unsure = leftover("/Users/anna/Library/Caches/shared", ostrakit::LeftoverConfidence::uncertain,
                                 "Wird auch von Kalender benutzt.");
    ASSERT_TRUE(safe.isPreselected);
    ASSERT_FALSE(unsure.isPreselected);

    // Without a context the id is the candidate's path unchanged, the detail is the size text
    // alone and a safe candidate gets no badge.
    const Content plain = SelectionToggleRow::content(safe);
    EXPECT_EQ(plain.id, safe.candidate.path);
    EXPECT_EQ(plain.title, QStringLiteral("~/Library/Caches/com.example.notes"));
    EXPECT_EQ(plain.detail, QString::fromStdString(safe.sizeText));
    EXPECT_EQ(plain.badge, std::nullopt);
    EXPECT_EQ(plain.accessibilityLabel, QString::fromStdString(safe.accessibilityLabel));

    // With the context Caches the detail becomes Caches · size, the uncertain confidence becomes
    // the badge, the note is passed through and the accessibility label gains a Caches, prefix.
    const Content withContext = SelectionToggleRow::content(unsure, QStringLiteral("Caches"));
    EXPECT_EQ(withContext.detail, QStringLiteral("Caches · ") + QString::fromStdString(unsure.sizeText));
    EXPECT_EQ(withContext.badge, QString::fromStdString(unsure.confidenceText));
    EXPECT_EQ(withContext.note, QStringLiteral("Wird auch von Kalender benutzt."));
    EXPECT_EQ(withContext.accessibilityLabel,
              QStringLiteral("Caches, ") + QString::fromStdString(unsure.accessibilityLabel));
    EXPECT_EQ(withContext.disabledReason, std::nullopt);

    // An empty context still takes its place and its separator.
    EXPECT_EQ(SelectionToggleRow::content(safe, QString()).detail,
              QStringLiteral(" · ") + QString::fromStdString(safe.sizeText));

    // An empty binding is enough here, since only the colours of the badge and note are checked,
    // both orange for an uncertain row.
    SelectionToggleRow row(withContext, {});
    auto* badge = row.findChild<QLabel*>(QStringLiteral("selectionBadge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->palette().color(QPalette::WindowText), Palette::orange());
    auto* note = row.findChild<HintLabel*>(QStringLiteral("selectionNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->symbol(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(note->color(), Palette::orange());
}

// Each widget test gets a fresh model with the same home directory, so selections never leak
// between tests.
class SelectionToggleRowWidgetTests : public ::testing::Test {
  protected:
    QApplication& application = testing::application();
    CleanupModel model{{}, "/Users/anna"};
};

TEST_F(SelectionToggleRowWidgetTests, TickingChangesOnlyTheRowsOwnIdentifier) {
    // A foreign id is selected first so that ticking must add to the selection rather than replace
    // it.
    model.setSelection(ostrakit::RemovalSelection::of(std::vector<std::string>{"other"}));
    const auto camera = grant("kTCCServiceCamera", AuthValue::Allowed{});
    SelectionToggleRow first(SelectionToggleRow::content(camera, ActionAvailability::available()),
                             SelectionBinding::of(&model));
    SelectionToggleRow second(SelectionToggleRow::content(item({}, {}), ActionAvailability::available()),
                              SelectionBinding::of(&model));
    first.show();
    EXPECT_FALSE(first.checkBox()->isChecked());
    EXPECT_EQ(first.accessibleName(), QStringLiteral("Berechtigung Kamera, Erlaubt"));
    EXPECT_EQ(first.checkBox()->accessibleName(), QStringLiteral("Berechtigung Kamera, Erlaubt"));
    EXPECT_EQ(first.findChild<HintLabel*>(QStringLiteral("selectionDisabledReason")), nullptr);

    QTest::mouseClick(first.checkBox(), Qt::LeftButton);
    // The click adds only the camera grant's id; the second row stays unticked because its id
    // differs.
    EXPECT_EQ(model.selection().selected, (std::set<std::string>{"other", camera.id()}));
    EXPECT_FALSE(second.checkBox()->isChecked());
    // The texts are the checkbox's label: a click on the title unticks.
    QTest::mouseClick(first.findChild<ElidingLabel*>(QStringLiteral("selectionTitle")), Qt::LeftButton);
    EXPECT_EQ(model.selection().selected, (std::set<std::string>{"other"}));
    // Space on the focused checkbox ticks; a change from elsewhere shows at once.
    first.checkBox()->setFocus();
    QTest::keyClick(first.checkBox(), Qt::Key_Space);
    EXPECT_TRUE(model.selection().contains(camera.id()));
    // A selection change made on the model, not through the row, unticks the checkbox with no
    // further input.
    model.setSelection({});
    EXPECT_FALSE(first.checkBox()->isChecked());
}

// The read-only reason shows as a grey lock hint, and neither the checkbox nor the title can
// change the model.
TEST_F(SelectionToggleRowWidgetTests, AReadOnlyRecordShowsItsLockAndCannotBeTicked) {
    const auto camera = grant("kTCCServiceCamera", AuthValue::Allowed{});
    SelectionToggleRow row(
        SelectionToggleRow::content(camera, ActionAvailability::readOnly(ActionAvailabilityReason::appleComponent)),
        SelectionBinding::of(&model));
    row.show();
    EXPECT_FALSE(row.checkBox()->isEnabled());
    auto* lock = row.findChild<HintLabel*>(QStringLiteral("selectionDisabledReason"));
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->symbol(), QStringLiteral("lock"));
    EXPECT_EQ(lock->text(), QStringLiteral("Apple-Komponenten sind schreibgeschützt"));
    EXPECT_EQ(lock->color(), Palette::secondaryText());
    QTest::mouseClick(row.checkBox(), Qt::LeftButton);
    QTest::mouseClick(row.findChild<ElidingLabel*>(QStringLiteral("selectionTitle")), Qt::LeftButton);
    EXPECT_TRUE(model.selection().selected.empty());
}

// A 200-character segment makes the path far wider than the 300 px row.
TEST_F(SelectionToggleRowWidgetTests, ALongPathTitleStaysOnOneLineCutInTheMiddle) {
    const auto row = leftover("/Users/anna/Library/Application Support/" + std::string(200, 'n') + "/Ende",
                              ostrakit::LeftoverConfidence::safe);
    SelectionToggleRow widget(SelectionToggleRow::content(row), SelectionBinding::of(&model));
    widget.setFixedWidth(300);
    widget.show();
    // Pending layout events are processed so the label has its final width before its elided text
    // is read.
    QCoreApplication::processEvents();
    auto* title = widget.findChild<ElidingLabel*>(QStringLiteral("selectionTitle"));
    EXPECT_TRUE(title->isElided());
    // lineCount of the shown text at the label's width confirms the eliding keeps it to a single
    // line.
    EXPECT_EQ(ElidingLabel::lineCount(title->shownText(), title->font(), title->contentsRect().width()), 1);
    // Start and end both survive, so the cut falls in the middle of the path.
    EXPECT_TRUE(title->shownText().startsWith(QStringLiteral("~/Library")));
    EXPECT_TRUE(title->shownText().endsWith(QStringLiteral("/Ende")));
    // The tooltip keeps the full path, so the part cut from the title can still be read.
    EXPECT_TRUE(title->toolTip().contains(QStringLiteral("nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn/Ende")));
}

// The confidence badge follows its title, whatever the row's width: it does not stand off at the far edge,
// and a title too long for the row gives way to it.
TEST_F(SelectionToggleRowWidgetTests, TheBadgeStandsRightAfterTheTitle) {
    // 150 characters force the title to elide at 500 px while leaving room for the badge.
    const std::string longPath = "/Users/anna/Library/Caches/" + std::string(150, 'x') + "/Ende";
    struct Case {
        std::string path;
        int width;
        bool elided;
        bool badged;
    };
    // The short path at 600 and 1200 px shows the badge does not drift to the far edge on a wide
    // row; the long container path must still fit whole; the long cache path must elide; the last
    // case is safe and so has no badge.
    const Case cases[] = {{"/Users/anna/Library/Caches/shared", 600, false, true},
                          {"/Users/anna/Library/Caches/shared", 1200, false, true},
                          {"/Users/anna/Library/Containers/de.wolkenfahrt.sync.finder.helper", 600, false, true},
                          {longPath, 500, true, true},
                          {"/Users/anna/Library/Caches/shared", 600, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.width));
        const auto row =
            leftover(c.path, c.badged ? ostrakit::LeftoverConfidence::uncertain : ostrakit::LeftoverConfidence::safe);
        SelectionToggleRow widget(SelectionToggleRow::content(row), SelectionBinding::of(&model));
        widget.setFixedWidth(c.width);
        widget.show();
        QCoreApplication::processEvents();
        auto* title = widget.findChild<ElidingLabel*>(QStringLiteral("selectionTitle"));

        // The title starts beside the check box, with and without a badge after it.
        EXPECT_LE(title->x(), widget.checkBox()->geometry().right() + 12);
        auto* badge = widget.findChild<QLabel*>(QStringLiteral("selectionBadge"));
        if (!c.badged) {
            EXPECT_EQ(badge, nullptr);
            EXPECT_FALSE(title->isElided());
            continue;
        }
        ASSERT_NE(badge, nullptr);
        // The badge's left edge lies one spacing after the end of the text the title draws.
        const int textEnd = title->x() + title->fontMetrics().horizontalAdvance(title->shownText());
        EXPECT_GE(badge->x(), textEnd);
        EXPECT_LE(badge->x(), textEnd + 12);
        // Even with an elided title the badge stays inside the row.
        EXPECT_LE(badge->geometry().right(), widget.width());
        EXPECT_TRUE(badge->isVisible());
        // A title the row has room for is shown whole.
        EXPECT_EQ(title->isElided(), c.elided);
    }
}

TEST_F(SelectionToggleRowWidgetTests, SectionsListTheirRowsUnderTheirHeaders) {
    // An empty section list builds no headers and no rows.
    LeftoverSectionsList empty({}, SelectionBinding::of(&model));
    EXPECT_TRUE(empty.headers().isEmpty());
    EXPECT_TRUE(empty.rows().isEmpty());

    // Both candidates are caches, so they fall into a single section.
    const auto sections = ostrakit::LeftoverSection::sections(
        {leftover("/Users/anna/Library/Caches/a", ostrakit::LeftoverConfidence::safe).candidate,
         leftover("/Users/anna/Library/Caches/b", ostrakit::LeftoverConfidence::uncertain).candidate},
        false, "/Users/anna");
    ASSERT_EQ(sections.size(), 1u);
    LeftoverSectionsList list(sections, SelectionBinding::of(&model));
    list.show();
    ASSERT_EQ(list.headers().size(), 1);
    EXPECT_EQ(list.headers()[0]->title(), QStringLiteral("Caches"));
    EXPECT_EQ(list.headers()[0]->trailing(), QString::fromStdString(sections[0].sizeText));
    ASSERT_EQ(list.rows().size(), 2);
    EXPECT_EQ(list.rows()[0]->content().title, QStringLiteral("~/Library/Caches/a"));
    EXPECT_EQ(list.rows()[1]->content().title, QStringLiteral("~/Library/Caches/b"));
    // No context from the list: the detail is the size alone.
    EXPECT_EQ(list.rows()[0]->content().detail, QString::fromStdString(sections[0].rows[0].sizeText));
    // The header sits wholly above the first of its rows.
    EXPECT_LT(list.headers()[0]->geometry().bottom(), list.rows()[0]->geometry().top());

    // Without a trailing text no trailing label is created and the accessible name is the title
    // alone; with one it reads title, comma, trailing text.
    SectionHeader titleOnly(QStringLiteral("Berechtigungen"), std::nullopt);
    EXPECT_EQ(titleOnly.trailing(), QString());
    EXPECT_EQ(titleOnly.findChild<QLabel*>(QStringLiteral("sectionTrailing")), nullptr);
    EXPECT_EQ(titleOnly.accessibleName(), QStringLiteral("Berechtigungen"));
    EXPECT_EQ(list.headers()[0]->accessibleName(),
              QStringLiteral("Caches, ") + QString::fromStdString(sections[0].sizeText));
}

}  // namespace
}  // namespace velmora::app
