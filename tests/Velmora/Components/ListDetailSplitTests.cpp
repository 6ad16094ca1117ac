#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <cstdlib>

#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "Velmora/Components/ListDetailSplit.hpp"
#include "Velmora/Components/NoSelectionView.hpp"

namespace velmora::app {
namespace {

// A list whose content asks for a given width.
class WideList : public QWidget {
  public:
    explicit WideList(int width) : width_(width) {}
    QSize sizeHint() const override { return {width_, 200}; }

  private:
    int width_;
};

TEST(ListDetailSplitTests, TheColumnsKeepTheirLimitsAtEveryWindowWidth) {
    testing::application();
    struct Case {
        int windowWidth;
        int listContentWidth;
    };
    const Case cases[] = {{400, 200}, {561, 200}, {700, 200}, {1400, 200}, {1400, 900}, {3000, 100}};
    for (const Case& c : cases) {
        ListDetailSplit split(new WideList(c.listContentWidth), new QLabel(QStringLiteral("Detail")));
        split.resize(c.windowWidth, 500);
        split.show();
        // Laid out, both columns fill the height.
        ASSERT_TRUE(testing::waitFor([&] {
            return split.listColumn()->height() == 500 && split.detailColumn()->height() == 500;
        })) << c.windowWidth;
        const int list = split.listColumn()->width();
        const int detail = split.detailColumn()->width();
        EXPECT_GE(list, ListDetailSplit::listMinimumWidth) << c.windowWidth;
        EXPECT_LE(list, ListDetailSplit::listMaximumWidth) << c.windowWidth;
        EXPECT_GE(detail, ListDetailSplit::detailMinimumWidth) << c.windowWidth;
        // Both columns fill the height; the list lies left of the divider and the detail.
        EXPECT_EQ(split.listColumn()->height(), 500);
        EXPECT_EQ(split.detailColumn()->height(), 500);
        EXPECT_LT(split.listColumn()->geometry().right(), split.detailColumn()->geometry().left());
        if (c.windowWidth >= ListDetailSplit::listIdealWidth + 1 + ListDetailSplit::detailMinimumWidth) {
            // With room to spare the list keeps its ideal width, whatever its content asks for.
            EXPECT_EQ(list, ListDetailSplit::listIdealWidth) << c.windowWidth;
            EXPECT_EQ(split.listColumn()->width() + 1 + detail, c.windowWidth);
        }
    }
    ListDetailSplit split(new WideList(900), new QLabel);
    EXPECT_EQ(split.listColumn()->sizeHint().width(), ListDetailSplit::listIdealWidth);
    EXPECT_EQ(split.minimumSizeHint().width(),
              ListDetailSplit::listMinimumWidth + 1 + ListDetailSplit::detailMinimumWidth);
}

// Dragging the divider widens or narrows the list within its limits; the detail takes the rest, and a
// wider window then goes to the detail alone.
TEST(ListDetailSplitTests, TheDividerDragsTheListBetweenItsLimits) {
    testing::application();
    ListDetailSplit split(new WideList(200), new QLabel(QStringLiteral("Detail")));
    split.resize(1440, 600);
    split.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&split));
    auto* divider = split.findChild<QWidget*>(QStringLiteral("splitDivider"));
    ASSERT_NE(divider, nullptr);
    ASSERT_EQ(split.listColumn()->width(), ListDetailSplit::listIdealWidth);
    struct Case {
        int by;
        int expected;
    };
    // Each drag starts where the last one left the divider.
    const Case cases[] = {{60, 360}, {200, 420}, {-100, 320}, {-200, 240}, {40, 280}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.by);
        // The handle follows the pointer while it moves, so the release lies where the handle now is.
        const QPoint start = divider->rect().center();
        QTest::mousePress(divider, Qt::LeftButton, {}, start);
        QTest::mouseMove(divider, start + QPoint(c.by, 0));
        QTest::mouseRelease(divider, Qt::LeftButton, {}, start);
        // Qt places a hairline handle's grab area around it, so the drag may land a pixel or two short.
        EXPECT_TRUE(testing::waitFor([&] { return std::abs(split.listColumn()->width() - c.expected) <= 2; }))
            << split.listColumn()->width();
        EXPECT_GE(split.detailColumn()->width(), ListDetailSplit::detailMinimumWidth);
        EXPECT_LT(split.listColumn()->geometry().right(), split.detailColumn()->geometry().left());
    }
    split.resize(1600, 600);
    EXPECT_TRUE(testing::waitFor(
        [&] { return split.detailColumn()->width() + split.listColumn()->width() + 1 == 1600; }));
    EXPECT_NEAR(split.listColumn()->width(), 280, 2);
}

TEST(ListDetailSplitTests, ThePlaceholderIsCentredInTheDetailColumn) {
    testing::application();
    auto* placeholder = new NoSelectionView(QStringLiteral("Wählen Sie links eine App aus."));
    ListDetailSplit split(new QLabel(QStringLiteral("Liste")), placeholder);
    EXPECT_EQ(placeholder->title(), QStringLiteral("Keine Auswahl"));
    EXPECT_EQ(placeholder->symbol(), QStringLiteral("sidebar.left"));
    EXPECT_EQ(placeholder->description(), QStringLiteral("Wählen Sie links eine App aus."));
    for (const QSize size : {QSize(700, 300), QSize(1500, 900)}) {
        split.resize(size);
        split.show();
        ASSERT_TRUE(testing::waitFor([&] { return placeholder->geometry() == split.detailColumn()->rect(); }))
            << size.width();
        auto* title = placeholder->findChild<QWidget*>(QStringLiteral("emptyStateTitle"));
        const QPoint centre = title->mapTo(split.detailColumn(), title->rect().center());
        EXPECT_NEAR(centre.x(), split.detailColumn()->width() / 2, 2);
        EXPECT_NEAR(centre.y(), split.detailColumn()->height() / 2, 40);
    }
    // Another detail replaces the placeholder.
    auto* detail = new QLabel(QStringLiteral("Notizen"));
    split.setDetail(detail);
    EXPECT_EQ(split.detail(), detail);
    EXPECT_EQ(split.detailColumn()->findChildren<NoSelectionView*>().size(), 0);
}

}  // namespace
}  // namespace velmora::app
