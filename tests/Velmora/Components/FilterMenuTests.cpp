/*
 * Tests FilterMenu and NoFilterMatchesView. FilterMenu keeps a fixed "Filter" label and accessible
 * name, and puts the caller's text in its tooltip. setActive switches the symbol between plain and
 * filled and enables or disables the reset item. setContent places the caller's actions before a
 * separator and one reset item, and triggering that item only emits resetRequested. The popup is
 * checked through accessibility, and the placeholder view must always show an enabled reset button
 * wired to its own signal.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "../QtTestApp.hpp"
#include "../ReaderStops.hpp"
#include "Velmora/Components/FilterMenu.hpp"
#include "Velmora/Components/NoFilterMatchesView.hpp"
#include "Velmora/Components/SymbolIcons.hpp"

namespace velmora::app {
namespace {

// The symbol is read from the dynamic property named by SymbolIcons::symbolProperty, which is
// where FilterMenu stores it.
QString symbolOf(const FilterMenu& menu) {
    return menu.property(SymbolIcons::symbolProperty).toString();
}

TEST(FilterMenuTests, TheSymbolAndTheResetItemFollowWhetherAFilterIsInForce) {
    testing::application();
    FilterMenu menu(QStringLiteral("Apps filtern und sortieren"));
    // Counts the caller's actions, so the layout check can expect exactly two more: the separator
    // and the reset item.
    int controls = 0;
    menu.setContent([&](QMenu* content) {
        for (const char* title : {"Alle", "Nur Intel", "Nur auffällige"}) {
            content->addAction(QString::fromUtf8(title))->setCheckable(true);
            ++controls;
        }
    });
    QSignalSpy reset(&menu, &FilterMenu::resetRequested);
    EXPECT_EQ(menu.text(), QStringLiteral("Filter"));
    EXPECT_EQ(menu.accessibleName(), QStringLiteral("Filter"));
    EXPECT_TRUE(menu.toolTip().contains(QStringLiteral("Apps filtern und sortieren")));

    struct Step {
        bool active;
        const char* symbol;
    };
    // The last step returns to inactive, proving the plain symbol and the disabled reset item come
    // back rather than sticking.
    const Step steps[] = {{false, "line.3.horizontal.decrease.circle"},
                          {true, "line.3.horizontal.decrease.circle.fill"},
                          {false, "line.3.horizontal.decrease.circle"}};
    for (const Step& step : steps) {
        menu.setActive(step.active);
        EXPECT_EQ(symbolOf(menu), QString::fromLatin1(step.symbol));
        EXPECT_EQ(menu.resetAction()->isEnabled(), step.active);
    }

    // The reset item comes last, below a divider, after all of the caller's controls.
    const QList<QAction*> actions = menu.menu()->actions();
    // Three caller actions plus separator plus reset gives 5.
    ASSERT_EQ(actions.size(), controls + 2);
    EXPECT_TRUE(actions[controls]->isSeparator());
    EXPECT_EQ(actions.back(), menu.resetAction());
    EXPECT_EQ(actions.back()->text(), QStringLiteral("Filter zurücksetzen"));

    // Choosing it asks once; the symbol changes only through the caller's new state.
    menu.setActive(true);
    menu.resetAction()->trigger();
    EXPECT_EQ(reset.size(), 1);
    // The symbol stays filled because triggering reset only emits. The caller must call
    // setActive(false) itself.
    EXPECT_EQ(symbolOf(menu), QStringLiteral("line.3.horizontal.decrease.circle.fill"));

    // Refilling keeps the state and the single reset item.
    menu.setContent({});
    // An empty content function leaves only the separator and the reset item, and the active state
    // set above survives.
    EXPECT_EQ(menu.menu()->actions().size(), 2);
    EXPECT_TRUE(menu.resetAction()->isEnabled());
    menu.resetAction()->trigger();
    EXPECT_EQ(reset.size(), 2);
}

// The open menu is read as the filter's menu, and nothing in it is without a name.
TEST(FilterMenuTests, TheOpenMenuIsReadByTheFiltersName) {
    testing::application();
    FilterMenu menu(QStringLiteral("Apps filtern und sortieren"));
    menu.setContent([](QMenu* content) {
        content->addSection(QStringLiteral("Zustand"));
        content->addAction(QStringLiteral("Alle"))->setCheckable(true);
    });
    // The popup is shown and awaited until exposed, so the accessibility node is read from a real
    // open menu.
    menu.menu()->popup(QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.menu()));
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(menu.menu());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::PopupMenu);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Filter"));
    EXPECT_TRUE(testing::nothingUnnamedToRead(menu.menu()));
    // Hidden so the popup does not stay open past the test.
    menu.menu()->hide();
}

TEST(FilterMenuTests, TheNoMatchPlaceholderAlwaysOffersTheReset) {
    testing::application();
    NoFilterMatchesView view(QStringLiteral("Keine App passt zu den Filtern."));
    // The view must be shown, because a child's isVisible is false while any ancestor is hidden.
    view.show();
    QSignalSpy reset(&view, &NoFilterMatchesView::resetRequested);
    EXPECT_EQ(view.title(), QStringLiteral("Keine Treffer"));
    EXPECT_EQ(view.symbol(), QStringLiteral("line.3.horizontal.decrease.circle"));
    EXPECT_EQ(view.description(), QStringLiteral("Keine App passt zu den Filtern."));
    auto* button = view.findChild<QPushButton*>(QStringLiteral("emptyStateButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Filter zurücksetzen"));
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(reset.size(), 1);
}

}  // namespace
}  // namespace velmora::app
