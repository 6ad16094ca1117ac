#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "../QtTestApp.hpp"
#include "../ReaderStops.hpp"
#include "Velmora/Shell/LegacyAppAlert.hpp"

namespace velmora::app {
namespace {

// The texts the alert draws, top to bottom.
QStringList shownTexts(const QMessageBox& alert) {
    QStringList texts;
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        if (auto* label = alert.findChild<QLabel*>(QString::fromLatin1(name)); label && label->isVisible()) {
            texts << label->text();
        }
    }
    return texts;
}

TEST(LegacyAppAlertTests, TheMessageNamesTheRunningProductAndTheSentenceBelowSaysWhatToDo) {
    testing::application();
    const auto alert = LegacyAppAlert::make();
    alert->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert.get()));
    EXPECT_EQ(shownTexts(*alert),
              (QStringList{QStringLiteral("Tessaloure läuft noch"),
                           QStringLiteral("Bitte Tessaloure beenden und Velmora erneut öffnen. Verlauf und "
                                          "Einstellungen werden dann übernommen.")}));
    // Not only in a title bar a Mac never draws.
    EXPECT_FALSE(alert->windowTitle().contains(QStringLiteral("Tessaloure")));
    // The one default button closes it.
    const auto buttons = alert->buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(static_cast<QAbstractButton*>(alert->defaultButton()), buttons.front());
    buttons.front()->click();
    EXPECT_FALSE(alert->isVisible());
}

// A screen reader meets the alert's texts and its button, and nothing without a name: neither in what
// it reads nor where the Tab key stops.
TEST(LegacyAppAlertTests, AScreenReaderMeetsNothingUnnamedInTheAlert) {
    testing::application();
    const auto alert = LegacyAppAlert::make();
    alert->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert.get()));
    alert->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(alert.get()));
    EXPECT_TRUE(testing::nothingUnnamedToRead(alert.get()));
    EXPECT_TRUE(testing::nothingUnnamedOnTab(alert.get()));
}

}  // namespace
}  // namespace velmora::app
