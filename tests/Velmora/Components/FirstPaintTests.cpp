// A window shown with many widgets paints each of them once in the turn that opens it.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <vector>

#include "../QtTestApp.hpp"
#include "Velmora/Components/FirstPaint.hpp"
#include "Velmora/Components/NextTurn.hpp"

namespace velmora::app {
namespace {

class CountingLabel final : public QLabel {
  public:
    using QLabel::QLabel;
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        QLabel::paintEvent(event);
    }
};

TEST(FirstPaintTests, EveryShownWidgetIsPaintedOnceWhenTheWindowOpens) {
    testing::application();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    std::vector<CountingLabel*> labels;
    for (int index = 0; index < 6; ++index) {
        labels.push_back(new CountingLabel(QStringLiteral("Zeile %1").arg(index), &window));
        layout->addWidget(labels.back());
    }
    // Shown from a turn of a running loop, as the app opens its windows: the loop then takes the
    // window's first exposure before what was queued for its widgets.
    QEventLoop loop;
    inNextTurn(&window, [&] {
        window.show();
        joinShownWidgetsToFirstPaint();
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
    });
    loop.exec();
    ASSERT_TRUE(window.isVisible());
    for (const CountingLabel* label : labels) {
        EXPECT_EQ(label->paints, 1) << label->text().toStdString();
    }
}

}  // namespace
}  // namespace velmora::app
