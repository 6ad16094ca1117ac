#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleTableInterface>
#include <QLabel>
#include <QTest>

#include <map>
#include <memory>

#include "../AccessibleReader.hpp"
#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "Support/RawValueEnum.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/MainWindowNavigator.hpp"
#include "Velmora/Shell/RootView.hpp"
#include "Velmora/Shell/SidebarView.hpp"

namespace velmora::app {
namespace {

// The main window with a screen of its own for every section, made when its section is first shown, as
// the application makes them.
class SidebarViewTests : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::application();
        window = std::make_unique<RootView>(&appModel, &navigator);
        for (const MainSection section : support::allCases<MainSection>()) {
            window->setScreenFactory(section, [this, section] {
                auto* screen = new QLabel(title(section));
                screen->setObjectName(QStringLiteral("screen.") +
                                      QString::fromUtf8(support::rawValue(section)));
                made[section] = screen;
                return screen;
            });
        }
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    SidebarView* sidebar() const { return window->sidebar(); }

    // The section's row as assistive technology finds it: the child of the list named like the section.
    QAccessibleInterface* row(MainSection section) const {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(sidebar());
        for (int i = 0; list != nullptr && i < list->childCount(); ++i) {
            QAccessibleInterface* child = list->child(i);
            if (child != nullptr && child->text(QAccessible::Name) == title(section)) {
                return child;
            }
        }
        return nullptr;
    }

    // Whether the window shows the section: its screen, its title, its row alone highlighted, also to
    // assistive technology, and the window's model on it.
    ::testing::AssertionResult shows(MainSection section) const {
        QWidget* screen = made.contains(section) ? made.at(section) : nullptr;
        if (screen == nullptr || window->currentScreen() != screen || !screen->isVisible()) {
            QWidget* shown = window->currentScreen();
            return ::testing::AssertionFailure()
                   << "gezeigt wird " << (shown != nullptr ? shown->objectName().toStdString() : "nichts");
        }
        const QList<QListWidgetItem*> highlighted = sidebar()->selectedItems();
        if (highlighted != QList<QListWidgetItem*>{sidebar()->itemFor(section)}) {
            return ::testing::AssertionFailure()
                   << highlighted.size() << " Zeilen hervorgehoben, "
                   << (highlighted.isEmpty() ? "" : highlighted.front()->text().toStdString());
        }
        for (const MainSection other : support::allCases<MainSection>()) {
            if (row(other)->state().selected != (other == section)) {
                return ::testing::AssertionFailure()
                       << "die Bedienungshilfe liest " << title(other).toStdString() << " als "
                       << (other == section ? "nicht " : "") << "ausgewählt";
            }
        }
        if (window->windowModel()->section() != section || window->windowTitle() != title(section)) {
            return ::testing::AssertionFailure()
                   << "das Fenster steht auf " << window->windowTitle().toStdString();
        }
        return ::testing::AssertionSuccess();
    }

    AppModel appModel;
    MainWindowNavigator navigator;
    std::unique_ptr<RootView> window;
    std::map<MainSection, QWidget*> made;
};

// However a section is chosen, its screen comes with its highlighted row: a screen reader's action on a
// row and its selection of a row of the list, as well as the mouse and the keyboard.
TEST_F(SidebarViewTests, EveryWayOfChoosingASectionShowsItsScreen) {
    testing::AccessibleReader reader;
    reader.walk(window.get());
    ASSERT_TRUE(testing::waitFor([&] { return shows(MainSection::overview); }))
        << shows(MainSection::overview).message();

    enum class Way { accessibleAction, accessibleSelection, click, keyboard };
    const std::pair<Way, const char*> ways[] = {
        {Way::accessibleAction, "Aktion der Zeile"},
        {Way::accessibleSelection, "Auswahl in der Liste"},
        {Way::click, "Klick"},
        {Way::keyboard, "Pfeiltaste"},
    };
    // From each section to one far from it, every row once a target.
    const std::pair<MainSection, MainSection> moves[] = {
        {MainSection::security, MainSection::autostart},   {MainSection::autostart, MainSection::security},
        {MainSection::overview, MainSection::history},     {MainSection::history, MainSection::apps},
        {MainSection::permissions, MainSection::overview}, {MainSection::apps, MainSection::cleanup},
        {MainSection::cleanup, MainSection::permissions},
    };
    for (const auto& [way, wayName] : ways) {
        SCOPED_TRACE(wayName);
        for (const auto& [from, to] : moves) {
            SCOPED_TRACE(title(from).toStdString() + " → " + title(to).toStdString());
            window->windowModel()->setSection(from);
            ASSERT_TRUE(testing::waitFor([&] { return shows(from); })) << shows(from).message();
            QAccessibleInterface* target = row(to);
            ASSERT_NE(target, nullptr);
            switch (way) {
                case Way::accessibleAction: {
                    // Every action the row offers chooses it; one that leaves it unchosen is a fault too.
                    const QStringList actions = target->actionInterface()->actionNames();
                    ASSERT_FALSE(actions.isEmpty());
                    for (const QString& action : actions) {
                        SCOPED_TRACE(action.toStdString());
                        window->windowModel()->setSection(from);
                        ASSERT_TRUE(testing::waitFor([&] { return shows(from); })) << shows(from).message();
                        row(to)->actionInterface()->doAction(action);
                        EXPECT_TRUE(testing::waitFor([&] { return shows(to); })) << shows(to).message();
                    }
                    break;
                }
                case Way::accessibleSelection: {
                    QAccessibleTableInterface* list =
                        QAccessible::queryAccessibleInterface(sidebar())->tableInterface();
                    ASSERT_NE(list, nullptr);
                    ASSERT_TRUE(list->selectRow(target->tableCellInterface()->rowIndex()));
                    EXPECT_TRUE(testing::waitFor([&] { return shows(to); })) << shows(to).message();
                    break;
                }
                case Way::click:
                    QTest::mouseClick(sidebar()->viewport(), Qt::LeftButton, {},
                                      sidebar()->visualItemRect(sidebar()->itemFor(to)).center());
                    EXPECT_TRUE(testing::waitFor([&] { return shows(to); })) << shows(to).message();
                    break;
                case Way::keyboard: {
                    // One step from the neighbouring row.
                    const int targetRow = sidebar()->row(sidebar()->itemFor(to));
                    const int neighbour = targetRow == 0 ? 1 : targetRow - 1;
                    window->windowModel()->setSection(static_cast<MainSection>(
                        sidebar()->item(neighbour)->data(SidebarView::sectionRole).toInt()));
                    sidebar()->setFocus();
                    QTest::keyClick(sidebar(), neighbour < targetRow ? Qt::Key_Down : Qt::Key_Up);
                    EXPECT_TRUE(testing::waitFor([&] { return shows(to); })) << shows(to).message();
                    break;
                }
            }
        }
    }
}

// The chosen section stays chosen: taking its row away again, by the row's action or the list's
// selection, leaves neither an empty sidebar nor another screen.
TEST_F(SidebarViewTests, TheChosenSectionCannotBeUnchosen) {
    testing::AccessibleReader reader;
    reader.walk(window.get());
    QAccessibleTableInterface* list = QAccessible::queryAccessibleInterface(sidebar())->tableInterface();
    ASSERT_NE(list, nullptr);
    for (const MainSection section : {MainSection::autostart, MainSection::overview, MainSection::history}) {
        SCOPED_TRACE(title(section).toStdString());
        window->windowModel()->setSection(section);
        ASSERT_TRUE(testing::waitFor([&] { return shows(section); })) << shows(section).message();
        for (const QString& action : row(section)->actionInterface()->actionNames()) {
            row(section)->actionInterface()->doAction(action);
            EXPECT_TRUE(shows(section)) << action.toStdString() << ": " << shows(section).message();
        }
        list->unselectRow(row(section)->tableCellInterface()->rowIndex());
        EXPECT_TRUE(shows(section)) << shows(section).message();
        // A click into the empty space below the rows, and the selection cleared outright.
        QTest::mouseClick(sidebar()->viewport(), Qt::LeftButton, {},
                          QPoint(10, sidebar()->viewport()->height() - 4));
        EXPECT_TRUE(shows(section)) << shows(section).message();
        sidebar()->clearSelection();
        EXPECT_TRUE(shows(section)) << shows(section).message();
    }
}

}  // namespace
}  // namespace velmora::app
