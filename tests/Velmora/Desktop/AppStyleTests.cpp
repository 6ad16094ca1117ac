#include "Velmora/Desktop/AppStyle.hpp"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include "../QtTestApp.hpp"

namespace velmora::app {
namespace {

// Scroll bars lie over the content and show while it scrolls, as on the Mac: a list or page taller
// than its window keeps its full width, and no bar is painted while nothing scrolls.
TEST(AppStyleTests, ScrollBarsLieOverTheContent) {
    testing::application();
    AppStyle style;
    QScrollArea area;
    area.setStyle(&style);
    area.verticalScrollBar()->setStyle(&style);
    auto* content = new QWidget;
    content->setMinimumSize(200, 2000);
    area.setWidget(content);
    area.setWidgetResizable(true);
    area.resize(300, 400);
    area.show();

    EXPECT_EQ(style.styleHint(QStyle::SH_ScrollBar_Transient, nullptr, &area), 1);
    EXPECT_GT(area.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(area.viewport()->width(), area.width() - 2 * area.frameWidth());
}

}  // namespace
}  // namespace velmora::app
