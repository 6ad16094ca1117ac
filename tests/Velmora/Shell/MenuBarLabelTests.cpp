/*
 * Checks how MenuBarLabel draws and runs the tray icon. iconImage puts a badge disc at the top
 * right of the shield, erases a ring around it and punches the digit out of it, and the test
 * rebuilds that geometry pixel by pixel from the badge's diameter. trayIcon tints the same shape
 * in one colour. A live label follows AppModel's unread count in its icon, tooltip and accessible
 * text, and hands its window opener to the navigator once shown.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QSystemTrayIcon>

#include <cmath>

#include "../QtTestApp.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/MainWindowNavigator.hpp"
#include "Velmora/Shell/MenuBarLabel.hpp"

namespace velmora::app {
namespace {

using ostrakit::MenuBarBadge;

class MenuBarLabelTests : public ::testing::Test {
  protected:
    void SetUp() override { testing::application(); }

    // Only the unread count is set; the rest of the monitoring state stays default.
    void setUnread(std::int64_t count) {
        ostrakit::MonitoringState state;
        state.unreadCount = count;
        appModel.setMonitoring(state);
    }

    AppModel appModel;
    MainWindowNavigator navigator;
};

// The digit alone, placed as the icon places it: its coverage of each pixel.
QImage digitMask(const QString& digit, const QSize& pixels, double scale, const QRectF& disc) {
    // Drawn at 72 dots per inch (72 / 0.0254, rounded to 2835 dots per metre), one point of font
    // size is one logical pixel before scaling. The digit's advance and height are centred on the
    // disc's centre, and only the mask's alpha is used.
    QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
    mask.setDotsPerMeterX(static_cast<int>(std::lround(72.0 / 0.0254)));
    mask.setDotsPerMeterY(static_cast<int>(std::lround(72.0 / 0.0254)));
    mask.fill(Qt::transparent);
    QPainter p(&mask);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(scale, scale);
    QFont font = QApplication::font();
    font.setPointSizeF(MenuBarLabel::digitPointSize);
    font.setBold(true);
    p.setFont(font);
    const QFontMetricsF metrics(font, &mask);
    const QSizeF size(metrics.horizontalAdvance(digit), metrics.height());
    p.setPen(Qt::black);
    p.drawText(QRectF(disc.center() - QPointF(size.width() / 2, size.height() / 2), size),
               Qt::AlignLeft | Qt::AlignTop, digit);
    return mask;
}

TEST_F(MenuBarLabelTests, TheIconIsTheShieldWithAnErasedRingADiscAndAPunchedOutDigit) {
    struct Case {
        std::int64_t unread;
        double diameter;
        const char* digit;
    };
    // Counts 1 to 9 give an 11-wide disc with the digit, 10 and more a 7-wide disc without one,
    // and 0 no badge. With 11 the icon is 16 + 5.5 = 21.5 wide, so 22 pixels at scale 1 and 43 at
    // scale 2.
    const Case cases[] = {{0, 0, ""}, {1, 11, "1"}, {9, 11, "9"}, {10, 7, ""}, {250, 7, ""}};
    for (const Case& c : cases) {
        const MenuBarBadge badge(c.unread);
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(::testing::Message() << c.unread << " at " << scale);
            const QImage icon = MenuBarLabel::iconImage(badge, scale);
            const QImage plain = MenuBarLabel::iconImage(MenuBarBadge(0), scale);
            const double d = c.diameter;
            const double width = 16 + d / 2;
            ASSERT_EQ(icon.size(), QSize(static_cast<int>(std::ceil(width * scale)), static_cast<int>(16 * scale)));
            if (d == 0) {
                EXPECT_EQ(icon, plain);
                continue;
            }
            const QRectF disc(width - d, 0, d, d);
            const QImage digit = digitMask(QString::fromLatin1(c.digit), icon.size(), scale, disc);
            const double px = 1.0 / scale;
            int punched = 0;
            for (int y = 0; y < icon.height(); ++y) {
                for (int x = 0; x < icon.width(); ++x) {
                    const QPointF at((x + 0.5) * px, (y + 0.5) * px);
                    const double distance = std::hypot(at.x() - disc.center().x(), at.y() - disc.center().y());
                    const int alpha = qAlpha(icon.pixel(x, y));
                    // Pixels within one device pixel of a boundary are skipped, since antialiasing
                    // leaves their alpha uncertain. The ring is the 1.5-wide band just outside the
                    // disc.
                    if (distance <= d / 2 - px) {
                        // Inside the disc: opaque, but for the digit's coverage.
                        const int expected = 255 - qAlpha(digit.pixel(x, y));
                        EXPECT_NEAR(alpha, expected, 3) << x << "," << y;
                        punched += expected < 128 ? 1 : 0;
                    } else if (distance >= d / 2 + px && distance <= d / 2 + 1.5 - px) {
                        EXPECT_EQ(alpha, 0) << "ring at " << x << "," << y;
                    } else if (distance >= d / 2 + 1.5 + px) {
                        // Past the ring the shield is unchanged, and columns beyond the plain
                        // icon's width stay empty.
                        const QRgb expected = x < plain.width() ? plain.pixel(x, y) : qRgba(0, 0, 0, 0);
                        EXPECT_EQ(icon.pixel(x, y), expected) << "symbol at " << x << "," << y;
                    }
                }
            }
            if (*c.digit != '\0') {
                // The digit must leave more than 3 pixels at scale 1, or 12 at scale 2, mostly
                // transparent. A badge without a digit punches none.
                EXPECT_GT(punched, static_cast<int>(3 * scale * scale)) << "the digit shows transparent";
            } else {
                EXPECT_EQ(punched, 0);
            }
        }
    }
}

TEST_F(MenuBarLabelTests, ASymbolShorterThanTheBadgeTakesTheBadgesHeight) {
    // A 6 by 6 symbol is shorter than the 11-wide disc, so the icon takes the disc's height of 11
    // rather than the symbol's 6.
    const QImage icon = MenuBarLabel::iconImage(MenuBarBadge(3), 1.0, QSizeF(6, 6));
    EXPECT_EQ(icon.size(), QSize(12, 11));  // 6 + 5.5 rounded up, the diameter
    // The symbol sits at the bottom left, below the badge's top.
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
}

TEST_F(MenuBarLabelTests, TheTrayFollowsTheUnreadCountAndHandsOverTheWindowAction) {
    int opened = 0;
    MenuBarLabel label(appModel, navigator, [&] { ++opened; });
    EXPECT_EQ(label.accessibleText(), QStringLiteral("Velmora"));
    // The window opener reaches the navigator only when the label is shown.
    EXPECT_FALSE(navigator.openWindow);
    label.show();
    ASSERT_TRUE(navigator.openWindow);
    navigator.openWindow();
    EXPECT_EQ(opened, 1);

    // A negative count reads like zero, with no badge, and a count of one takes the singular.
    const struct {
        std::int64_t unread;
        const char* text;
    } cases[] = {
        {-2, "Velmora"},
        {1, "Velmora, 1 ungelesene Änderung"},
        {9, "Velmora, 9 ungelesene Änderungen"},
        {250, "Velmora, 250 ungelesene Änderungen"},
        {0, "Velmora"},
    };
    for (const auto& c : cases) {
        setUnread(c.unread);
        EXPECT_EQ(label.accessibleText(), QString::fromUtf8(c.text));
        EXPECT_EQ(label.badge(), MenuBarBadge(c.unread));
        // The tray host reads the tooltip out as it is: no markup around the sentence.
        EXPECT_EQ(label.tray().toolTip(), QString::fromUtf8(c.text));
    }
    setUnread(3);
    // The badged icon is asked for at its 22 by 16 size, the plain one at the shield's 16 by 16.
    const QImage withBadge = label.tray().icon().pixmap(QSize(22, 16)).toImage();
    setUnread(0);
    const QImage plain = label.tray().icon().pixmap(QSize(16, 16)).toImage();
    EXPECT_NE(withBadge.size(), plain.size()) << "the plain shield again after the count dropped";
}

TEST_F(MenuBarLabelTests, TheTrayIconIsTheTemplateInOneColour) {
    const QIcon icon = MenuBarLabel::trayIcon(MenuBarBadge(4), QColor(10, 200, 30));
    const QImage image = icon.pixmap(QSize(22, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage shape = MenuBarLabel::iconImage(MenuBarBadge(4));
    ASSERT_EQ(image.size(), shape.size());
    // Every pixel keeps the template's alpha, and fully opaque ones carry exactly the given
    // colour. Partly transparent edge pixels are not checked for colour.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            EXPECT_EQ(qAlpha(pixel), qAlpha(shape.pixel(x, y)));
            if (qAlpha(pixel) == 255) {
                EXPECT_EQ(pixel, qRgb(10, 200, 30));
            }
        }
    }
}

}  // namespace
}  // namespace velmora::app
