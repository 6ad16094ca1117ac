/*
 * Tests the sheet that asks before an action is carried out, the ConfirmedAction that opens it for
 * one pending item, and the row of cancel and confirm buttons beneath it. ConfirmedAction stores
 * the requested item and builds an ActionConfirmationSheet from the texts the confirmation
 * function returns. Confirming clears the pending item and then calls the perform function. Every
 * way of cancelling clears the item without performing, and the sheet is deleted later. The button
 * row keeps cancel as the only default button and gives confirm no shortcut, so no keystroke alone
 * can confirm.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QAccessible>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "../DrawnColours.hpp"
#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "Velmora/Components/ActionConfirmationSheet.hpp"
#include "Velmora/Components/ConfirmationButtonRow.hpp"
#include "Velmora/Components/ConfirmedAction.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/SymbolIcons.hpp"

namespace velmora::app {
namespace {

using ostrakit::ActionConfirmation;

// Field order, as the Case literals below confirm: title, message, note, confirm label,
// destructive flag. The title quotes the item, so the sheet's title shows which item the sheet was
// opened for.
ActionConfirmation confirmationFor(const std::string& name) {
    return {"„" + name + "“ entfernen?", "Die App wird in den Papierkorb gelegt.", std::nullopt,
            "Entfernen", true};
}

// A screen with a pending item; every call of perform is recorded.
class ConfirmedActionTests : public ::testing::Test {
  public:
    // The host is shown so a sheet opened on it can become visible and take the key clicks sent
    // below.
    void SetUp() override {
        host.resize(600, 400);
        host.show();
    }

    ActionConfirmationSheet* sheet() const { return action.sheet(); }
    // Keys go to the widget focused inside the sheet, or to the sheet itself when nothing in it
    // has focus, so the sheet's own key handling receives them.
    void press(Qt::Key key) {
        QWidget* target = sheet()->focusWidget() != nullptr ? sheet()->focusWidget() : sheet();
        QTest::keyClick(target, key);
    }

    // Declared first because members are initialised in declaration order: the QApplication must
    // exist before host and the action's widgets are built.
    QApplication& application = testing::application();
    QWidget host;
    std::vector<std::string> performed;
    // Each confirmed item is appended to performed. The tests can then check both that nothing ran
    // and which item ran.
    ConfirmedAction<std::string> action{&host, confirmationFor,
                                        [this](const std::string& item) { performed.push_back(item); }};
};

TEST_F(ConfirmedActionTests, ReturnEscapeAndCancelCloseWithoutPerforming) {
    // Five ways of closing are tried: Return, Enter, Escape, a click on cancel, and Return on the
    // focused confirm button. None of them may perform the item.
    const std::vector<std::function<void(ConfirmedActionTests&)>> closings{
        [](ConfirmedActionTests& t) { t.press(Qt::Key_Return); },
        [](ConfirmedActionTests& t) { t.press(Qt::Key_Enter); },
        [](ConfirmedActionTests& t) { t.press(Qt::Key_Escape); },
        [](ConfirmedActionTests& t) { t.sheet()->buttonRow()->cancelButton()->click(); },
        // Return goes to the cancel button even while the confirm button has the focus.
        [](ConfirmedActionTests& t) {
            t.sheet()->buttonRow()->confirmButton()->setFocus();
            QTest::keyClick(t.sheet()->buttonRow()->confirmButton(), Qt::Key_Return);
        },
    };
    // Added to each message so a failure names the closing that caused it.
    int index = 0;
    for (const auto& close : closings) {
        // Each round opens a fresh sheet. The previous sheet was deleted at the end of the round
        // before, so sheet() returns the new one.
        action.request("Notizen");
        ASSERT_NE(sheet(), nullptr);
        EXPECT_EQ(action.pending(), "Notizen");
        EXPECT_TRUE(sheet()->isVisible());
        close(*this);
        EXPECT_EQ(action.pending(), std::nullopt) << index;
        EXPECT_TRUE(performed.empty()) << index;
        // The sheet is deleted through a deferred delete. Flushing those events here makes sheet()
        // return null before the next request.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(sheet(), nullptr) << index;
        ++index;
    }
}

TEST_F(ConfirmedActionTests, ConfirmingClosesFirstAndPerformsOnceWithTheItemTheSheetOpenedFor) {
    // This starting value is one pending() never returns. A nullopt afterwards therefore shows
    // that perform ran and found the pending item already cleared.
    std::optional<std::string> pendingWhilePerforming = "unset";
    // The perform function reads pending() through self. self is pointed at watched only once that
    // object exists, because the lambda cannot name the object it is being passed into.
    ConfirmedAction<std::string>* self = &action;
    ConfirmedAction<std::string> watched(&host, confirmationFor, [&](const std::string& item) {
        performed.push_back(item);
        pendingWhilePerforming = self->pending();
    });
    self = &watched;
    watched.request("Notizen");
    // A second request while the sheet is open changes neither its texts nor the performed item.
    watched.request("Kalender");
    // pending() follows the latest request. The open sheet keeps the title of the first request,
    // and confirming performs that first item.
    EXPECT_EQ(watched.pending(), "Kalender");
    auto* title = watched.sheet()->findChild<QLabel*>(QStringLiteral("confirmationTitle"));
    EXPECT_EQ(title->text(), QStringLiteral("„Notizen“ entfernen?"));

    watched.sheet()->buttonRow()->confirmButton()->click();
    EXPECT_EQ(performed, std::vector<std::string>{"Notizen"});
    EXPECT_EQ(pendingWhilePerforming, std::nullopt);
    EXPECT_EQ(watched.pending(), std::nullopt);

    // A focused confirm button is activated by Space, like any button the user has moved to.
    watched.request("Kalender");
    watched.sheet()->buttonRow()->confirmButton()->setFocus();
    // Space on the focused button performs the pending item, Kalender, after the Notizen already
    // performed.
    QTest::keyClick(watched.sheet()->buttonRow()->confirmButton(), Qt::Key_Space);
    EXPECT_EQ(performed, (std::vector<std::string>{"Notizen", "Kalender"}));
}

TEST_F(ConfirmedActionTests, TheSheetShowsTheTextsItHasAndWrapsThemAtItsWidth) {
    struct Case {
        ActionConfirmation confirmation;
        std::vector<const char*> shown;
        const char* symbol;
        QColor color;
    };
    const std::string longText(400, 'x');
    // The first two cases are not destructive, have a title only or a title and a note, and expect
    // the accent colour. The third has markup in its title, so the text must be shown as plain
    // text. The fourth has 400-character texts that must wrap inside the fixed width.
    const Case cases[] = {
        {{"Nur Titel", std::nullopt, std::nullopt, "OK", false},
         {"confirmationTitle"},
         "questionmark.circle.fill",
         Palette::accent()},
        {{"Titel", std::nullopt, "Hinweis", "Zurücksetzen", false},
         {"confirmationTitle", "confirmationNote"},
         "questionmark.circle.fill",
         Palette::accent()},
        {{"Titel <b>fett</b>", "Nachricht", "Hinweis", "Entfernen", true},
         {"confirmationTitle", "confirmationMessage", "confirmationNote"},
         "exclamationmark.triangle.fill",
         Palette::orange()},
        {{longText, longText, longText, "Entfernen", true},
         {"confirmationTitle", "confirmationMessage", "confirmationNote"},
         "exclamationmark.triangle.fill",
         Palette::orange()},
    };
    for (const Case& c : cases) {
        ActionConfirmationSheet sheet(c.confirmation, &host);
        sheet.show();
        QCoreApplication::processEvents();
        // The width stays at the sheet's constant whatever the text length, so long texts must
        // wrap rather than widen the sheet.
        EXPECT_EQ(sheet.width(), ActionConfirmationSheet::sheetWidth);
        // Title, then message, then note, each only when present, top to bottom.
        int lastBottom = -1;
        // Each label is looked up by object name. It must exist exactly when the case lists it,
        // and each label found must start below the bottom of the previous one.
        for (const char* name : {"confirmationTitle", "confirmationMessage", "confirmationNote"}) {
            auto* label = sheet.findChild<QLabel*>(QString::fromLatin1(name));
            const bool expected = std::find_if(c.shown.begin(), c.shown.end(), [&](const char* shown) {
                                      return std::string_view(shown) == name;
                                  }) != c.shown.end();
            ASSERT_EQ(label != nullptr, expected) << name;
            if (label != nullptr) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
                EXPECT_GT(label->geometry().top(), lastBottom) << name;
                // Checks that the 400-character text wraps instead of running past the sheet's
                // right edge.
                EXPECT_LE(label->geometry().right(), sheet.width()) << name;
                lastBottom = label->geometry().bottom();
            }
        }
        // The symbol in its colour, left of the texts at their top.
        const QImage drawn = testing::DrawnColours::of(sheet);
        // The case's colour must appear in the symbol area, and the other tone's colour must not.
        // So a destructive sheet never shows the accent colour there.
        EXPECT_TRUE(testing::DrawnColours::shows(drawn, c.color, 24, sheet.symbolArea())) << c.symbol;
        EXPECT_FALSE(testing::DrawnColours::shows(
            drawn, c.color == Palette::orange() ? Palette::accent() : Palette::orange(), 24, sheet.symbolArea()))
            << c.symbol;
        // The symbol stands left of the title, with its top no lower than the title's top.
        EXPECT_LT(sheet.symbolArea().right(), sheet.findChild<QLabel*>(QStringLiteral("confirmationTitle"))->x());
        EXPECT_LE(sheet.symbolArea().top(), sheet.findChild<QLabel*>(QStringLiteral("confirmationTitle"))->y());
        EXPECT_EQ(sheet.buttonRow()->confirmButton()->property("destructive").toBool(),
                  c.confirmation.isDestructive);
        EXPECT_EQ(sheet.buttonRow()->cancelButton()->text(), QStringLiteral("Abbrechen"));
        // The button row starts below the lowest label shown.
        EXPECT_GT(sheet.buttonRow()->geometry().top(), lastBottom);
    }
}

// The symbol repeats what the title says: assistive technology meets the texts and the buttons, and no
// unnamed image between them.
TEST_F(ConfirmedActionTests, TheSymbolIsNoElementOfTheAccessibilityTree) {
    // Both tones are checked, because they draw different symbols.
    for (const bool destructive : {true, false}) {
        ActionConfirmationSheet sheet({"Titel", "Nachricht", std::nullopt, "Entfernen", destructive}, &host);
        sheet.show();
        ASSERT_TRUE(testing::waitFor([&] { return sheet.isVisible(); }));
        // A breadth-first walk over the accessibility tree. An index is used rather than an
        // iterator, because push_back on nodes would invalidate iterators.
        std::vector<QAccessibleInterface*> nodes{QAccessible::queryAccessibleInterface(&sheet)};
        QStringList leaves;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            QAccessibleInterface* node = nodes[i];
            ASSERT_NE(node, nullptr);
            // No node at any depth may be a graphic. Every leaf must have a name, so the symbol
            // cannot appear even as an unnamed element.
            EXPECT_NE(node->role(), QAccessible::Graphic) << destructive;
            if (node->childCount() == 0) {
                EXPECT_FALSE(node->text(QAccessible::Name).isEmpty())
                    << "unbenanntes Element: " << node->object()->metaObject()->className();
                leaves << node->text(QAccessible::Name);
            }
            for (int child = 0; child < node->childCount(); ++child) {
                nodes.push_back(node->child(child));
            }
        }
        // The title and the confirm button's label both reach assistive technology as leaves.
        EXPECT_TRUE(leaves.contains(QStringLiteral("Titel"))) << leaves.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(leaves.contains(QStringLiteral("Entfernen"))) << leaves.join(QStringLiteral(" | ")).toStdString();
    }
}

TEST(ConfirmationButtonRowTests, OnlyTheCancelButtonIsDefaultAndTheConfirmButtonHasNoShortcut) {
    testing::application();
    int confirmed = 0;
    int cancelled = 0;
    // The label contains ampersands, one of them before a letter. The checks below show that the
    // row neither makes a mnemonic from it nor alters the accessible name.
    const auto confirm = [&](bool enabled) {
        return ConfirmationButtonRow::Confirm{QStringLiteral("Entfernen & &aufräumen"), false, enabled,
                                              [&] { ++confirmed; }};
    };

    ConfirmationButtonRow row(QStringLiteral("Abbrechen"), confirm(true), [&] { ++cancelled; });
    row.resize(400, 40);
    row.show();
    QPushButton* cancel = row.cancelButton();
    QPushButton* confirmButton = row.confirmButton();
    // Cancel is the only default button and confirm is not even auto-default, so Return in the row
    // activates cancel.
    EXPECT_TRUE(cancel->isDefault());
    EXPECT_FALSE(confirmButton->isDefault());
    EXPECT_FALSE(confirmButton->autoDefault());
    EXPECT_TRUE(confirmButton->shortcut().isEmpty());
    EXPECT_TRUE(QKeySequence::mnemonic(confirmButton->text()).isEmpty());
    EXPECT_EQ(confirmButton->accessibleName(), QStringLiteral("Entfernen & &aufräumen"));
    EXPECT_EQ(cancel->accessibleName(), QStringLiteral("Abbrechen"));
    // Both buttons sit at the trailing edge, cancel first.
    EXPECT_LT(cancel->geometry().right(), confirmButton->geometry().left());
    // The confirm button ends within two pixels of the row's right edge.
    EXPECT_GE(confirmButton->geometry().right(), row.width() - 2);
    confirmButton->click();
    cancel->click();
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(cancelled, 1);
    // Escape cancels also in a window that is no dialog, even with the focus on the confirm button.
    row.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&row));
    confirmButton->setFocus();
    QTest::keyClick(confirmButton, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 2);
    EXPECT_EQ(confirmed, 1);

    // A disabled confirm button does nothing.
    ConfirmationButtonRow disabled(QStringLiteral("Abbrechen"), confirm(false), [] {});
    disabled.show();
    EXPECT_FALSE(disabled.confirmButton()->isEnabled());
    // A click on the disabled button leaves the count at 1. After setConfirmEnabled(true), the
    // same click raises it to 2.
    QTest::mouseClick(disabled.confirmButton(), Qt::LeftButton);
    EXPECT_EQ(confirmed, 1);
    disabled.setConfirmEnabled(true);
    QTest::mouseClick(disabled.confirmButton(), Qt::LeftButton);
    EXPECT_EQ(confirmed, 2);

    // Without a confirmation only the cancel button, at the trailing edge.
    ConfirmationButtonRow cancelOnly(QStringLiteral("Schließen"), std::nullopt, [] {});
    cancelOnly.resize(300, 40);
    cancelOnly.show();
    EXPECT_EQ(cancelOnly.confirmButton(), nullptr);
    EXPECT_EQ(cancelOnly.findChildren<QPushButton*>().size(), 1);
    EXPECT_GE(cancelOnly.cancelButton()->geometry().right(), cancelOnly.width() - 2);
}

}  // namespace
}  // namespace velmora::app
