/*
 * Exercises SetupChecklistView, the four-row list of setup steps, against a PrerequisitesModel
 * over a FakePrerequisites system. The rows run full disk access, helper, notifications, start at
 * login, the order of each case's columns. A test builds the view with show(), sets the fake's
 * fields, and calls refresh(), which drains the fake until the model's update ends. The static
 * helpers find a row's status text, action button, spinner and symbol by object name. The tests
 * cover buttons and symbols per state, numbering and trailing content, the error footer, stable
 * row geometry, the switch during a change, and the full-disk-access watch.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "../DrawnColours.hpp"
#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "FakePrerequisites.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/StatusLabel.hpp"
#include "Velmora/Components/SwitchToggle.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Shell/SetupChecklistView.hpp"
#include "Velmora/Shell/SetupStepRow.hpp"

namespace velmora::app {
namespace {

using ostrakit::HelperState;
using ostrakit::LoginItemStatus;
using ostrakit::NotificationAuthorization;
using ostrakit::PresentationTone;

class SetupChecklistViewTests : public ::testing::Test {
  protected:
    void SetUp() override { testing::application(); }

    // Replaces any earlier view; numbered adds number badges, and trailing ends up inside the
    // checklist section below the rows.
    void show(bool numbered, QWidget* trailing = nullptr) {
        view = std::make_unique<SetupChecklistView>(model.get(), numbered, trailing);
        view->resize(560, 500);
        view->show();
    }
    // reset defaults to true, so the helper row shows "checking" again for this refresh. A fatal
    // failure inside returns only from this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void refresh(bool reset = true) {
        bool done = false;
        model->refresh(reset, [&] { done = true; });
        // Also waits out an update the window's activation may have started meanwhile: it read the
        // system before the test changed it, and a refresh arriving during it skips its own update.
        ASSERT_TRUE(testing::waitFor([&] {
            // The comma operator drains the fake on every poll, then requires both this refresh's
            // callback and the end of any other update.
            return (system.drain(), done && !model->isUpdatingPrerequisites());
        })) << "Die Aktualisierung endete nicht.";
    }
    static QString statusText(QWidget* row) { return row->findChild<QLabel*>(QStringLiteral("statusText"))->text(); }
    static QPushButton* button(QWidget* row) {
        return row->findChild<QPushButton*>(QStringLiteral("setupActionButton"));
    }
    static bool spins(QWidget* row) {
        return row->findChild<BusyIndicator*>(QStringLiteral("statusSpinner"))->isVisible();
    }
    // A hidden symbol reads as an empty string, so a case can expect "no symbol" the same way as
    // "no button".
    static QString symbol(QWidget* row) {
        auto* label = row->findChild<SymbolLabel*>(QStringLiteral("statusSymbol"));
        return label->isVisible() ? label->symbol() : QString();
    }

    testing::FakePrerequisites system;
    std::unique_ptr<PrerequisitesModel> model = system.makeModel();
    // Declared after model, so it is destroyed first and never outlives the model it shows.
    std::unique_ptr<SetupChecklistView> view;
};

TEST_F(SetupChecklistViewTests, RowsShowEachStateWithItsStatusAndControls) {
    // No refresh has run, so the model knows no state yet.
    show(false);
    // Not read yet: every row checks.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(spins(view->row(i))) << i;
        EXPECT_FALSE(button(view->row(i))->isVisible()) << i;
        EXPECT_EQ(view->row(i)->findChild<QLabel*>(QStringLiteral("setupRowNumber")), nullptr);
    }
    EXPECT_EQ(view->row(0)->findChild<QLabel*>(QStringLiteral("setupRowTitle"))->text(),
              QStringLiteral("Festplattenvollzugriff"));

    struct Case {
        bool fullDiskAccess;
        HelperState helper;
        NotificationAuthorization notifications;
        LoginItemStatus loginItem;
        // Button titles per row, empty for none; and whether the switch is on.
        std::array<QString, 4> buttons;
        // Symbol names expected per row, by tone.
        std::array<QString, 4> symbols;
        bool switchOn;
    };
    // The four tones' symbol names: critical, warning, positive and neutral, in that order.
    const QString critical = QStringLiteral("xmark.octagon.fill");
    const QString warning = QStringLiteral("exclamationmark.triangle.fill");
    const QString positive = QStringLiteral("checkmark.circle.fill");
    const QString neutral = QStringLiteral("info.circle.fill");
    // For example, the first case lacks full disk access and has no helper, giving two critical
    // rows with "Einstellungen öffnen" and "Installieren". A disabled login item is only neutral,
    // has no button and leaves the switch off. An unreachable helper and one requiring an
    // administrator are both critical, but only the first offers "Neu installieren".
    const std::vector<Case> cases = {
        {false, HelperState::notInstalled(), NotificationAuthorization::notDetermined, LoginItemStatus::disabled,
         {"Einstellungen öffnen", "Installieren", "Erlauben …", ""},
         {critical, critical, warning, neutral},
         false},
        {true, HelperState::awaitingApproval(), NotificationAuthorization::denied,
         LoginItemStatus::requiresApproval,
         {"", "Genehmigen", "Einstellungen öffnen", "Anmeldeobjekte öffnen"},
         {positive, warning, warning, warning},
         true},
        {true, HelperState::outdated(1, 2), NotificationAuthorization::authorized, LoginItemStatus::enabled,
         {"", "Neu installieren", "", ""},
         {positive, warning, positive, positive},
         true},
        {true, HelperState::unreachable("weg"), NotificationAuthorization::authorized, LoginItemStatus::enabled,
         {"", "Neu installieren", "", ""},
         {positive, critical, positive, positive},
         true},
        {true, HelperState::requiresAdministrator(), NotificationAuthorization::authorized, LoginItemStatus::enabled,
         {"", "", "", ""},
         {positive, critical, positive, positive},
         true},
    };
    for (const auto& c : cases) {
        system.fullDiskAccess = c.fullDiskAccess;
        system.helper = c.helper;
        system.notifications = c.notifications;
        system.loginItem = c.loginItem;
        // Each case refreshes with a reset, so every row is read anew from the fake.
        ASSERT_NO_FATAL_FAILURE(refresh());
        for (int i = 0; i < 4; ++i) {
            auto* b = button(view->row(i));
            // A hidden button counts as no button, whatever text it still holds.
            EXPECT_EQ(b->isVisible() ? b->text() : QString(), c.buttons[static_cast<std::size_t>(i)])
                << c.helper.description() << " row " << i;
            EXPECT_EQ(symbol(view->row(i)), c.symbols[static_cast<std::size_t>(i)])
                << c.helper.description() << " row " << i;
            EXPECT_FALSE(spins(view->row(i)));
        }
        // The switch is on for requiresApproval as well as enabled, and off only for disabled.
        EXPECT_EQ(view->row(3)->findChild<QCheckBox*>(QStringLiteral("launchAtLoginSwitch"))->isChecked(), c.switchOn);
    }
}

TEST_F(SetupChecklistViewTests, NumbersAndTrailingContentFollowTheRows) {
    // Created without a parent; the view reparents it into its section, which then owns it.
    auto* trailing = new QLabel(QStringLiteral("danach"));
    trailing->setObjectName(QStringLiteral("trailingRow"));
    show(true, trailing);
    for (int i = 0; i < 4; ++i) {
        auto* badge = view->row(i)->findChild<QLabel*>(QStringLiteral("setupRowNumber"));
        ASSERT_NE(badge, nullptr);
        // Badges count from 1, so row i shows i + 1.
        EXPECT_EQ(badge->text(), QString::number(i + 1));
    }
    auto* section = view->findChild<QWidget*>(QStringLiteral("setupChecklistSection"));
    EXPECT_EQ(trailing->parentWidget(), section);
    EXPECT_GT(trailing->y(), view->row(3)->y());
    // Before any refresh, the accessible name joins title, explanation and the checking status
    // with commas.
    EXPECT_EQ(view->row(1)->findChild<QWidget*>(QStringLiteral("setupRowTexts"))->accessibleName(),
              QStringLiteral("Helper, ") + view->row(1)->findChild<QLabel*>(QStringLiteral("setupRowExplanation"))->text() +
                  QStringLiteral(", Wird geprüft …"));
}

TEST_F(SetupChecklistViewTests, AFailedInstallShowsTheFooterAndButtonsWaitForTheUpdate) {
    system.helper = HelperState::notInstalled();
    show(false);
    ASSERT_NO_FATAL_FAILURE(refresh());
    auto* footer = view->findChild<QWidget*>(QStringLiteral("setupErrorFooter"));
    // The footer stays hidden while no action has failed.
    EXPECT_FALSE(footer->isVisible());

    system.holdJobs = true;
    // The markup in the message checks that the footer shows the text as typed and does not render
    // it.
    system.installError = "Keine Berechtigung <b>";
    QTest::mouseClick(button(view->row(1)), Qt::LeftButton);
    // While the install runs, the helper row checks and no button may be pressed; the switch still works.
    EXPECT_TRUE(spins(view->row(1)));
    EXPECT_FALSE(button(view->row(1))->isVisible());
    // Row 0's button may be hidden or disabled here, but not usable.
    EXPECT_FALSE(button(view->row(0))->isEnabled() && button(view->row(0))->isVisible());
    EXPECT_TRUE(view->row(3)->findChild<QCheckBox*>(QStringLiteral("launchAtLoginSwitch"))->isEnabled());
    system.drain();
    EXPECT_TRUE(footer->isVisible());
    // The message is a critical status like the rows' own, its text shown as typed.
    EXPECT_EQ(footer, view->footer());
    EXPECT_EQ(view->footer()->status(),
              StatusLabel::Status(StatusLabel::Toned{PresentationTone::critical, QStringLiteral("Keine Berechtigung <b>")}));
    EXPECT_EQ(view->footer()->findChild<QLabel*>(QStringLiteral("statusText"))->textFormat(), Qt::PlainText);
    EXPECT_EQ(view->footer()->findChild<SymbolLabel*>(QStringLiteral("statusSymbol"))->symbol(),
              QStringLiteral("xmark.octagon.fill"));
    EXPECT_EQ(view->footer()->accessibleName(), QStringLiteral("Keine Berechtigung <b>"));
    // The failed install leaves the helper state as it was, and the button is usable again once
    // the jobs end.
    EXPECT_EQ(statusText(view->row(1)), QStringLiteral("Nicht installiert"));
    EXPECT_TRUE(button(view->row(1))->isEnabled());
}

TEST_F(SetupChecklistViewTests, TheSwitchFollowsTheModelAndAFailedChangeShowsItsMessage) {
    show(false);
    ASSERT_NO_FATAL_FAILURE(refresh());
    auto* toggle = view->row(3)->findChild<QCheckBox*>(QStringLiteral("launchAtLoginSwitch"));
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Beim Anmelden starten"));
    system.holdJobs = true;
    // With jobs held, this click starts a login-item change that stays pending.
    QTest::mouseClick(toggle, Qt::LeftButton);
    // While the change runs the switch reads as unavailable and takes no second turn, but it stays where
    // the focus can be.
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(toggle)->state().disabled);
    const bool shownWhileChanging = toggle->isChecked();
    // A second click during the change must not flip the switch again.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(toggle->isChecked(), shownWhileChanging);
    system.drain();
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(toggle)->state().disabled);
    // Once drained, the change reaches the fake and the switch shows it.
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(system.loginItem, LoginItemStatus::enabled);

    system.loginItemError = "Abgelehnt";
    // This click would turn the switch off, but the fake fails the change, so the switch returns
    // to on and the footer carries the message.
    QTest::mouseClick(toggle, Qt::LeftButton);
    system.drain();
    EXPECT_TRUE(toggle->isChecked());
    // std::get throws if the footer's status is not the Toned alternative.
    EXPECT_EQ(std::get<StatusLabel::Toned>(view->footer()->status()).text, QStringLiteral("Abgelehnt"));
}

// A button that comes or goes leaves every row where it was, so a click aimed at the next row lands there;
// the start-at-login check box says what it switches.
TEST_F(SetupChecklistViewTests, RowsStayInPlaceWhenAButtonComesOrGoes) {
    show(false);
    const auto positions = [&] {
        std::vector<QRect> rows;
        for (int i = 0; i < 4; ++i) {
            rows.push_back(view->row(i)->geometry());
        }
        return rows;
    };
    struct Case {
        bool fullDiskAccess;
        HelperState helper;
        NotificationAuthorization notifications;
        LoginItemStatus loginItem;
    };
    // The rows show buttons, then none, then buttons of other widths; their statuses stay one line.
    const Case cases[] = {
        {false, HelperState::notInstalled(), NotificationAuthorization::notDetermined, LoginItemStatus::enabled},
        {true, HelperState::ready(), NotificationAuthorization::authorized, LoginItemStatus::enabled},
        {false, HelperState::outdated(1, 2), NotificationAuthorization::denied, LoginItemStatus::enabled},
    };
    // The first case's geometry is the baseline every later case must match.
    std::optional<std::vector<QRect>> first;
    for (const Case& c : cases) {
        system.fullDiskAccess = c.fullDiskAccess;
        system.helper = c.helper;
        system.notifications = c.notifications;
        system.loginItem = c.loginItem;
        ASSERT_NO_FATAL_FAILURE(refresh());
        // Lets pending layout requests run before geometry is read.
        QCoreApplication::processEvents();
        const auto now = positions();
        if (!first) {
            first = now;
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(now[static_cast<std::size_t>(i)], (*first)[static_cast<std::size_t>(i)])
                << c.helper.description() << " row " << i;
        }
    }
    // Start at login is a switch, which shows its state without a title of its own: the accent-coloured
    // track while on, none while off.
    auto* toggle = qobject_cast<SwitchToggle*>(view->row(3)->findChild<QCheckBox*>(QStringLiteral("launchAtLoginSwitch")));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Beim Anmelden starten"));
    // Switching back and forth checks that the accent colour is drawn only while start at login is
    // enabled.
    for (const LoginItemStatus status : {LoginItemStatus::enabled, LoginItemStatus::disabled}) {
        system.loginItem = status;
        ASSERT_NO_FATAL_FAILURE(refresh());
        EXPECT_TRUE(toggle->isVisible());
        // The switch must get at least its size hint, so its track is not clipped.
        EXPECT_GE(toggle->width(), toggle->sizeHint().width());
        EXPECT_EQ(testing::DrawnColours::shows(testing::DrawnColours::of(*toggle), Palette::accent()),
                  status == LoginItemStatus::enabled);
    }
}

TEST_F(SetupChecklistViewTests, TheViewWatchesFullDiskAccessWhileShownAndRefreshesOnActivation) {
    system.fullDiskAccess = false;
    show(false);
    ASSERT_NO_FATAL_FAILURE(refresh());
    // The watch follows visibility: on while shown, off once hidden, on again when shown.
    EXPECT_TRUE(view->isWatchingFullDiskAccess());
    view->hide();
    EXPECT_FALSE(view->isWatchingFullDiskAccess());
    view->show();
    EXPECT_TRUE(view->isWatchingFullDiskAccess());

    // Coming back from the system settings: read again, without resetting the helper row.
    system.fullDiskAccess = true;
    system.notifications = NotificationAuthorization::denied;
    // Emitting the signal stands for the application becoming active, which triggers a refresh
    // without a reset.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(testing::waitFor(
        [&] { return model->notifications() == std::optional(NotificationAuthorization::denied); }));
    // No reset, so the helper row keeps its status instead of spinning.
    EXPECT_FALSE(spins(view->row(1)));
    ASSERT_TRUE(testing::waitFor([&] { return model->fullDiskAccess() == std::optional(true); }));
    // Full disk access granted, so its row no longer offers a button.
    EXPECT_EQ(button(view->row(0))->isVisible(), false);
}

}  // namespace
}  // namespace velmora::app
