#include "Velmora/Desktop/ScrollAreaAccessibility.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "../AccessibleReader.hpp"
#include "../QtTestApp.hpp"

namespace velmora::app {
namespace {

// A scroll area of the app's own kind, besides Qt's plain one.
class OwnScrollArea : public QScrollArea {
  public:
    using QScrollArea::QScrollArea;
};

QWidget* content(int height) {
    auto* page = new QWidget;
    page->setMinimumSize(200, height);
    return page;
}

// A client of the accessibility bridge learns a scroll area's children while its list is long, then
// the list is made anew and fits, so its scroll bar goes; the client still asks for every child by the
// indexes it learnt. Each is a live node or nothing, and the area answers for what it shows now.
TEST(ScrollAreaAccessibilityTests, AChildAskedForByAnIndexLearntBeforeTheScrollBarWentIsNothing) {
    testing::application();
    testing::AccessibleReader reader;
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<QScrollArea>()>>> areas = {
        {"QScrollArea", [] { return std::make_unique<QScrollArea>(); }},
        {"a scroll area of its own class", [] { return std::make_unique<OwnScrollArea>(); }},
    };
    for (const auto& [kind, make] : areas) {
        SCOPED_TRACE(kind);
        auto window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        std::unique_ptr<QScrollArea> made = make();
        QScrollArea* area = made.release();
        layout->addWidget(area);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidget(content(3000));
        window->resize(300, 400);
        window->show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(area->verticalScrollBar()->isVisible());

        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(area);
        ASSERT_NE(node, nullptr);
        const QAccessible::Id id = QAccessible::uniqueId(node);
        const int learnt = node->childCount();
        ASSERT_EQ(learnt, 2);
        EXPECT_EQ(node->child(1)->object(), area->verticalScrollBar()->parentWidget());

        area->setWidget(content(10));
        QCoreApplication::processEvents();
        ASSERT_FALSE(area->verticalScrollBar()->isVisible());

        node = QAccessible::accessibleInterface(id);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->childCount(), 1);
        for (int index = 0; index < learnt + 2; ++index) {
            SCOPED_TRACE(index);
            QAccessibleInterface* child = node->child(index);
            if (index == 0) {
                ASSERT_NE(child, nullptr);
                EXPECT_EQ(child->object(), area->viewport());
                EXPECT_EQ(node->indexOfChild(child), 0);
            } else {
                EXPECT_EQ(child, nullptr);
            }
        }
        EXPECT_EQ(node->child(-1), nullptr);

        // The list grows again: the bar is a child again, where a client that walks anew finds it.
        area->setWidget(content(3000));
        QCoreApplication::processEvents();
        ASSERT_EQ(node->childCount(), 2);
        QAccessibleInterface* bar = node->child(1);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->object(), area->verticalScrollBar()->parentWidget());
        EXPECT_EQ(node->indexOfChild(bar), 1);
        const QPoint onBar =
            area->verticalScrollBar()->mapToGlobal(area->verticalScrollBar()->rect().center());
        EXPECT_EQ(node->childAt(onBar.x(), onBar.y()), bar);
        EXPECT_EQ(node->role(), QAccessible::Client);
    }
}

}  // namespace
}  // namespace velmora::app
