#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include "../../Ostrakit/Presentation/ChangeEventFixtures.hpp"
#include "../AccessibleReader.hpp"
#include "../Exposed.hpp"
#include "../HeardEvents.hpp"
#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"
#include "Ostrakit/History/ChangeDescription.hpp"
#include "Support/UUID.hpp"
#include "Velmora/Components/ChangeRow.hpp"
#include "Velmora/Components/ConfirmationButtonRow.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/EmptyStateWidget.hpp"
#include "Velmora/Components/FilterMenu.hpp"
#include "Velmora/Components/MetricTile.hpp"
#include "Velmora/Components/NoticeLabel.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/PrerequisitesBanner.hpp"
#include "Velmora/Components/RecentChangesBox.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Components/TextStyle.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"

// What the desktop's accessibility bridge offers a client as a node's actions, and how it performs one:
// exported by Qt, though not declared in its public headers.
namespace QAccessibleBridgeUtils {
QStringList effectiveActionNames(QAccessibleInterface* iface);
bool performEffectiveAction(QAccessibleInterface* iface, const QString& actionName);
}  // namespace QAccessibleBridgeUtils

namespace velmora::app {
namespace {

using namespace ostrakit::testing;
using ostrakit::PresentationTone;
using support::Date;

class ComponentTests : public ::testing::Test {
  protected:
    void SetUp() override { testing::application(); }
};

template <class W = QWidget>
W* child(const QWidget& parent, const char* name) {
    auto* found = parent.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

MetricTileContent tileContent() {
    return {QStringLiteral("Auffällig"),
            QStringLiteral("Einträge mit Prüfbedarf"),
            std::nullopt,
            1234,
            "exclamationmark.shield",
            std::nullopt,
            QStringLiteral("Zeigt nur die auffälligen Einträge.")};
}

TEST_F(ComponentTests, MetricTileShowsItsFiguresAndReadsAsOneButton) {
    MetricTile tile;
    auto content = tileContent();
    tile.setContent(content);
    tile.resize(240, tile.sizeHint().height());
    tile.show();
    EXPECT_EQ(child<QLabel>(tile, "tileValue")->text(), QStringLiteral("1.234"));
    EXPECT_EQ(child<QLabel>(tile, "tileTitle")->text(), QStringLiteral("Auffällig"));
    EXPECT_EQ(tile.accessibleName(), QStringLiteral("Auffällig, Einträge mit Prüfbedarf"));
    EXPECT_EQ(tile.accessibleDescription(), QStringLiteral("Zeigt nur die auffälligen Einträge."));

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&tile);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("1.234"));
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Auffällig, Einträge mit Prüfbedarf"));
    EXPECT_EQ(accessible->childCount(), 0);

    // The accessibility caption replaces the visible caption only for assistive technologies.
    content.accessibilityCaption = QStringLiteral("gesprochen");
    tile.setContent(content);
    EXPECT_EQ(tile.accessibleName(), QStringLiteral("Auffällig, gesprochen"));
    EXPECT_EQ(child<QLabel>(tile, "tileCaption")->text(), QStringLiteral("Einträge mit Prüfbedarf"));
}

// A screen reader hears the figure as the tile's accessible value, the number drawn on the tile, and is
// told when it changes; the name stays "title, caption".
TEST_F(ComponentTests, MetricTileOffersItsDrawnNumberAsTheAccessibleValue) {
    static std::vector<std::pair<QObject*, QVariant>> valueEvents;
    valueEvents.clear();
    struct ValueEventsHeard {
        QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (event->type() == QAccessible::ValueChanged) {
                valueEvents.emplace_back(event->object(),
                                         static_cast<QAccessibleValueChangeEvent*>(event)->value());
            }
        });
        ValueEventsHeard() { testing::AccessibleReader::setActive(true); }
        ~ValueEventsHeard() {
            testing::AccessibleReader::setActive(false);
            QAccessible::installUpdateHandler(previous);
        }
    } heard;
    MetricTile tile;
    auto content = tileContent();
    tile.setContent(content);
    tile.resize(240, tile.sizeHint().height());
    tile.show();
    auto* drawn = child<QLabel>(tile, "tileValue");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&tile);
    ASSERT_NE(accessible, nullptr);
    const auto drawnNumber = [&] {
        bool ok = false;
        const qlonglong number = QLocale().toLongLong(drawn->text(), &ok);
        EXPECT_TRUE(ok) << drawn->text().toStdString();
        return number;
    };
    const auto readNumber = [&] {
        bool ok = false;
        const qlonglong number = QLocale().toLongLong(accessible->text(QAccessible::Value), &ok);
        EXPECT_TRUE(ok) << accessible->text(QAccessible::Value).toStdString();
        return number;
    };
    EXPECT_EQ(readNumber(), drawnNumber());
    EXPECT_EQ(readNumber(), 1234);
    EXPECT_FALSE(accessible->text(QAccessible::Name).contains(drawn->text()));

    for (const std::int64_t next : {98'765, 0}) {
        SCOPED_TRACE(next);
        valueEvents.clear();
        content.value = next;
        tile.setContent(content);
        EXPECT_EQ(readNumber(), drawnNumber());
        EXPECT_EQ(accessible->text(QAccessible::Value), drawn->text());
        ASSERT_EQ(valueEvents.size(), 1u);
        EXPECT_EQ(valueEvents.front().first, &tile);
        EXPECT_EQ(valueEvents.front().second.toLongLong(), drawnNumber());
    }
    // The same figure again tells nobody anything.
    valueEvents.clear();
    tile.setContent(content);
    EXPECT_TRUE(valueEvents.empty());
}

// The figure is something a reader hears, not something it sets. Over the desktop's bus a figure is
// heard only through a value interface, so the tile has one: the figure, with both bounds on it. The
// bridge gives every node with a value "increase" and "decrease" and lets a client write the value;
// neither a step nor a write changes the figure drawn or read, and none of them presses the tile.
TEST_F(ComponentTests, MetricTileOffersItsFigureToReadNotToChange) {
    MetricTile tile;
    tile.setContent(tileContent());
    tile.resize(240, tile.sizeHint().height());
    tile.show();
    auto* drawn = child<QLabel>(tile, "tileValue");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&tile);
    ASSERT_NE(accessible, nullptr);
    QAccessibleValueInterface* value = accessible->valueInterface();
    ASSERT_NE(value, nullptr) << "a reader on the bus hears the figure only as a value";
    EXPECT_EQ(value->currentValue().toLongLong(), 1234);
    EXPECT_EQ(value->minimumValue().toLongLong(), 1234);
    EXPECT_EQ(value->maximumValue().toLongLong(), 1234);
    QSignalSpy clicked(&tile, &QAbstractButton::clicked);

    const auto unchanged = [&] {
        EXPECT_EQ(value->currentValue().toLongLong(), 1234);
        EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("1.234"));
        EXPECT_EQ(drawn->text(), QStringLiteral("1.234"));
    };
    for (const QString& step :
         {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()}) {
        SCOPED_TRACE(step.toStdString());
        QAccessibleBridgeUtils::performEffectiveAction(accessible, step);
        unchanged();
    }
    for (const QVariant& written : {QVariant(99), QVariant(1235.0), QVariant(QStringLiteral("7"))}) {
        SCOPED_TRACE(written.toString().toStdString());
        value->setCurrentValue(written);
        unchanged();
    }
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(tile.content(), tileContent());
}

// A scan sets every tile anew. What a reader is told is what changed: the same figures again tell it
// nothing, and a change of one field sends the one event that says it.
TEST_F(ComponentTests, MetricTileTellsAssistiveTechnologyOnlyWhatChanged) {
    testing::HeardEvents heard;
    struct Case {
        const char* name;
        void (*change)(MetricTileContent&);
        std::vector<QAccessible::Event> told;
    };
    const std::vector<Case> cases = {
        {"the same figures", [](MetricTileContent&) {}, {}},
        {"another number", [](MetricTileContent& c) { c.value = 98'765; }, {QAccessible::ValueChanged}},
        {"another tone", [](MetricTileContent& c) { c.tone = PresentationTone::critical; }, {}},
        {"another caption",
         [](MetricTileContent& c) { c.caption = QStringLiteral("neu"); },
         {QAccessible::NameChanged}},
        {"another spoken caption",
         [](MetricTileContent& c) { c.accessibilityCaption = QStringLiteral("gesprochen"); },
         {QAccessible::NameChanged}},
        {"the spoken caption as the caption",
         [](MetricTileContent& c) { c.accessibilityCaption = c.caption; },
         {}},
        {"another hint",
         [](MetricTileContent& c) { c.hint = QStringLiteral("Zeigt alles."); },
         {QAccessible::DescriptionChanged}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MetricTile tile;
        tile.setContent(tileContent());
        tile.resize(240, tile.sizeHint().height());
        tile.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tile));
        auto content = tileContent();
        c.change(content);
        heard.clear();
        // As a scan does: the same content several times over.
        for (int again = 0; again < 3; ++again) {
            tile.setContent(content);
        }
        EXPECT_EQ(heard.of(&tile), c.told);
        if (c.told.empty()) {
            EXPECT_TRUE(heard.about(&tile).empty()) << "nor about what the tile holds";
        }
        EXPECT_EQ(tile.content(), content);
    }
}

TEST_F(ComponentTests, MetricTileColoursFollowTheTone) {
    struct Case {
        std::optional<PresentationTone> tone;
        QColor symbol;
        QColor number;
    };
    const std::vector<Case> cases = {
        {std::nullopt, Palette::accent(), Palette::primaryText()},
        {PresentationTone::positive, Palette::green(), Palette::green()},
        {PresentationTone::neutral, Palette::secondaryText(), Palette::secondaryText()},
        {PresentationTone::warning, Palette::orange(), Palette::orange()},
        {PresentationTone::critical, Palette::red(), Palette::red()},
    };
    for (const auto& c : cases) {
        MetricTile tile;
        auto content = tileContent();
        content.tone = c.tone;
        tile.setContent(content);
        EXPECT_EQ(child<SymbolLabel>(tile, "tileSymbol")->color(), c.symbol);
        EXPECT_EQ(child<QLabel>(tile, "tileValue")->palette().color(QPalette::WindowText), c.number);
        EXPECT_EQ(child<SymbolLabel>(tile, "tileSymbol")->symbol(), QStringLiteral("exclamationmark.shield"));
    }
}

// The caption takes two lines, always: a short one reserves the second, a longer one ends in an
// ellipsis on the second line, so the tiles of a row keep one height at the window's default tile
// width. A reader is told the whole caption.
TEST_F(ComponentTests, MetricTileReservesTwoCaptionLinesCutsALongerCaptionAndClicks) {
    MetricTile tile;
    tile.setContent(tileContent());
    tile.resize(204, tile.heightForWidth(204));
    tile.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tile));
    auto* caption = child<QLabel>(tile, "tileCaption");
    const int lineSpacing = caption->fontMetrics().lineSpacing();
    const auto linesShown = [&] {
        return ElidingLabel::lineCount(caption->text(), caption->font(), caption->contentsRect().width());
    };
    EXPECT_GE(caption->height(), lineSpacing * 2);
    EXPECT_LT(caption->height(), lineSpacing * 3);
    EXPECT_EQ(caption->text(), tileContent().caption);
    const int twoLineTile = tile.sizeHint().height();

    auto longer = tileContent();
    longer.caption = QStringLiteral("hinzugekommene Apps, Berechtigungen und Autostart-Einträge");
    tile.setContent(longer);
    ASSERT_TRUE(testing::waitFor([&] { return caption->text() != longer.caption; }))
        << "drawn whole at " << caption->width() << " px: " << caption->text().toStdString();
    EXPECT_EQ(linesShown(), 2) << caption->text().toStdString();
    EXPECT_TRUE(caption->text().endsWith(QChar(0x2026))) << caption->text().toStdString();
    EXPECT_TRUE(longer.caption.startsWith(caption->text().chopped(1).trimmed()))
        << caption->text().toStdString();
    EXPECT_GE(caption->height(), lineSpacing * 2);
    EXPECT_LT(caption->height(), lineSpacing * 3);
    EXPECT_LE(caption->geometry().bottom(), tile.height() - 16);
    EXPECT_EQ(tile.sizeHint().height(), twoLineTile);
    EXPECT_EQ(tile.accessibleName(), QStringLiteral("Auffällig, ") + longer.caption);

    QSignalSpy clicked(&tile, &QAbstractButton::clicked);
    // Also a click where nothing is drawn counts.
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(tile.width() - 3, tile.height() - 3));
    tile.setFocus();
    QTest::keyClick(&tile, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_EQ(tile.focusPolicy(), Qt::StrongFocus);
}

// Under the pointer the border turns to the accent colour at half opacity in 0.15 s, easing out, and back
// the same way from wherever it is; a changed number rolls in counting up. Checked on the animations
// (duration, curve, end values) and on the border colour drawn at their start, middle and end.
TEST_F(ComponentTests, MetricTileLightsItsBorderUnderThePointerAndRollsANewNumberUp) {
    MetricTile tile;
    auto content = tileContent();
    tile.setContent(content);
    tile.resize(240, tile.sizeHint().height());
    tile.show();
    QColor lit = Palette::accent();
    lit.setAlphaF(0.5f);
    const QColor rest = Palette::separator();
    EXPECT_EQ(tile.borderColor(), rest);

    QVariantAnimation* hover = tile.hoverAnimation();
    EXPECT_EQ(hover->duration(), 150);
    EXPECT_EQ(hover->easingCurve(), MetricTile::hoverEasing());
    EXPECT_EQ(MetricTile::hoverEasing().valueForProgress(0.0), 0.0);
    EXPECT_EQ(MetricTile::hoverEasing().valueForProgress(1.0), 1.0);
    // Easing out: most of the way is done in the first half.
    EXPECT_GT(MetricTile::hoverEasing().valueForProgress(0.5), 0.6);

    // The border as drawn: the middle of the card's top edge.
    const auto drawnBorder = [&tile] { return tile.grab().toImage().pixel(tile.width() / 2, 0); };
    const QRgb drawnAtRest = drawnBorder();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&tile, &enter);
    EXPECT_TRUE(tile.isHovered());
    EXPECT_EQ(hover->state(), QAbstractAnimation::Running);
    EXPECT_EQ(hover->endValue().toReal(), 1.0);
    EXPECT_EQ(tile.borderColor(), rest) << "nothing jumps at the start";
    EXPECT_EQ(drawnBorder(), drawnAtRest);
    hover->setCurrentTime(75);
    const QColor halfway = tile.borderColor();
    EXPECT_NE(halfway, rest);
    EXPECT_NE(halfway, lit);
    const QRgb drawnHalfway = drawnBorder();
    EXPECT_NE(drawnHalfway, drawnAtRest);
    hover->setCurrentTime(150);
    EXPECT_EQ(tile.borderColor(), lit);
    EXPECT_NE(drawnBorder(), drawnHalfway);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&tile, &leave);
    EXPECT_FALSE(tile.isHovered());
    EXPECT_EQ(hover->endValue().toReal(), 0.0);
    EXPECT_EQ(hover->duration(), 150);
    EXPECT_EQ(tile.borderColor(), lit) << "it turns back from where it stood";
    hover->setCurrentTime(150);
    EXPECT_EQ(tile.borderColor(), rest);

    // The first number stands at once; a changed one rolls in, its text already the new one.
    QVariantAnimation* number = tile.numberAnimation();
    EXPECT_NE(number->state(), QAbstractAnimation::Running);
    auto* value = child<QLabel>(tile, "tileValue");
    const QImage settled = value->grab().toImage();
    content.value = 1235;
    tile.setContent(content);
    EXPECT_EQ(value->text(), QStringLiteral("1.235"));
    EXPECT_EQ(number->state(), QAbstractAnimation::Running);
    EXPECT_EQ(number->startValue().toReal(), 0.0);
    EXPECT_EQ(number->endValue().toReal(), 1.0);
    EXPECT_EQ(number->duration(), MetricTile::numberDuration);
    // Counting up: the new digits come from below (a positive offset) and come to rest.
    EXPECT_EQ(MetricTile::risingOffset(0.0), 1.0);
    EXPECT_EQ(MetricTile::risingOffset(1.0), 0.0);
    number->setCurrentTime(number->duration() / 2);
    const QImage rolling = value->grab().toImage();
    number->setCurrentTime(number->duration());
    const QImage done = value->grab().toImage();
    EXPECT_NE(rolling, done) << "halfway the number is drawn moving";
    EXPECT_NE(done, settled) << "at the end the new number stands";
    // The same value again does not roll.
    tile.setContent(content);
    EXPECT_NE(number->state(), QAbstractAnimation::Running);
}

TEST_F(ComponentTests, RecordTextsAreShownAsTyped) {
    const QString markup = QStringLiteral("<img src=x><b>fett</b>");
    auto content = tileContent();
    content.caption = markup;
    MetricTile tile;
    tile.setContent(content);
    EXPECT_EQ(child<QLabel>(tile, "tileCaption")->textFormat(), Qt::PlainText);

    NoticeLabel notice(markup);
    EXPECT_EQ(child<QLabel>(notice, "noticeText")->textFormat(), Qt::PlainText);
    EXPECT_EQ(notice.text(), markup);
    EXPECT_EQ(child<QLabel>(notice, "noticeText")->font(),
              TextStyle::font(TextStyle::Kind::callout, QApplication::font()));

    PrerequisitesBanner banner;
    banner.setContent(markup, false);
    EXPECT_EQ(child<QLabel>(banner, "prerequisitesText")->textFormat(), Qt::PlainText);

    // A tooltip is escaped, so its markup shows as typed.
    EXPECT_EQ(
        PlainText::toolTip(markup),
        QStringLiteral("<qt style=\"white-space:pre-wrap\">&lt;img src=x&gt;&lt;b&gt;fett&lt;/b&gt;</qt>"));
}

TEST_F(ComponentTests, TooltipsKeepTheirMarkupAwayFromAssistiveTechnology) {
    const QString text = QStringLiteral("<b>Bits & Bytes</b>\nzweite Zeile");
    auto content = tileContent();
    content.hint = text;
    MetricTile tile;
    tile.setContent(content);
    ElidingLabel label(text, 1, Qt::ElideMiddle);
    FilterMenu menu(text);
    const struct {
        const char* name;
        QWidget* widget;
    } cases[] = {{"tile", &tile}, {"eliding label", &label}, {"filter menu", &menu}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read out as typed, while the tooltip itself still shows the markup literally.
        EXPECT_EQ(testing::exposedDescription(c.widget), text);
        EXPECT_EQ(c.widget->toolTip(), PlainText::toolTip(text));
    }
    // A new text follows; a description of the widget's own stays.
    label.setFullText(QStringLiteral("<i>neu</i>"));
    EXPECT_EQ(testing::exposedDescription(&label), QStringLiteral("<i>neu</i>"));
    label.setAccessibleDescription(QStringLiteral("Pfad der App"));
    label.setFullText(QStringLiteral("<i>noch neuer</i>"));
    EXPECT_EQ(testing::exposedDescription(&label), QStringLiteral("Pfad der App"));
    EXPECT_EQ(label.toolTip(), PlainText::toolTip(QStringLiteral("<i>noch neuer</i>")));
}

TEST_F(ComponentTests, ButtonTitlesShowEveryAmpersandAndBindNoMnemonic) {
    for (const QString& title :
         {QStringLiteral("Datenschutz & Sicherheit öffnen"), QStringLiteral("Bits && Bytes"),
          QStringLiteral("&Öffnen"), QStringLiteral("„A & B“ entfernen …")}) {
        SCOPED_TRACE(title.toStdString());
        EmptyStateWidget empty;
        empty.setContent("magnifyingglass", QStringLiteral("Keine Treffer"), {}, title);
        auto* button = child<QPushButton>(empty, "emptyStateButton");
        EXPECT_EQ(testing::exposedName(button), title);
        EXPECT_TRUE(testing::drawsAs(button, button->text(), title));
        EXPECT_TRUE(testing::bindsNoMnemonic(button->text()));

        ConfirmationButtonRow row(title, ConfirmationButtonRow::Confirm{title, true, true, {}}, [] {});
        for (QPushButton* shown : {row.cancelButton(), row.confirmButton()}) {
            EXPECT_TRUE(testing::drawsAs(shown, shown->text(), title));
            EXPECT_TRUE(testing::bindsNoMnemonic(shown->text()));
        }

        QMenu menu;
        menu.addSection(PlainText::buttonText(title));
        menu.addAction(PlainText::buttonText(title));
        EXPECT_EQ(testing::exposedItemNames(&menu), (QStringList{title, title}));
    }
}

TEST_F(ComponentTests, PrerequisitesBannerOffersFullDiskAccessOnlyWhenAsked) {
    PrerequisitesBanner banner;
    banner.show();
    QSignalSpy setup(&banner, &PrerequisitesBanner::showSetupRequested);
    QSignalSpy access(&banner, &PrerequisitesBanner::openFullDiskAccessRequested);
    auto* accessButton = child<QPushButton>(banner, "openFullDiskAccessButton");
    auto* setupButton = child<QPushButton>(banner, "openSetupButton");

    banner.setContent(QStringLiteral("Festplattenvollzugriff fehlt."), false);
    EXPECT_FALSE(accessButton->isVisible());
    EXPECT_TRUE(setupButton->isVisible());
    EXPECT_EQ(setupButton->text(), QStringLiteral("Einrichtung öffnen …"));
    QTest::mouseClick(setupButton, Qt::LeftButton);
    EXPECT_EQ(setup.count(), 1);

    banner.setContent(QStringLiteral("Festplattenvollzugriff fehlt."), true);
    EXPECT_TRUE(accessButton->isVisible());
    EXPECT_EQ(accessButton->text(), QStringLiteral("Festplattenvollzugriff öffnen …"));
    QTest::mouseClick(accessButton, Qt::LeftButton);
    EXPECT_EQ(access.count(), 1);
    // Heading and text are one element for assistive technologies.
    EXPECT_EQ(child(banner, "prerequisitesTexts")->accessibleName(),
              QStringLiteral("Voraussetzungen fehlen, Festplattenvollzugriff fehlt."));
}

TEST_F(ComponentTests, NoticeLabelWrapsLongTexts) {
    const QString longText = QString(QStringLiteral("Sehr lange Meldung ")).repeated(20);
    NoticeLabel notice(longText);
    notice.resize(300, 10);
    notice.show();
    auto* text = child<QLabel>(notice, "noticeText");
    EXPECT_TRUE(text->wordWrap());
    EXPECT_GT(notice.sizeHint().height(), text->fontMetrics().lineSpacing() * 2);
    EXPECT_EQ(child<SymbolLabel>(notice, "")->symbol(), QStringLiteral("exclamationmark.triangle.fill"));
}

ostrakit::HistoryEvent historyOf(ostrakit::ChangeEvent event, bool isRead = false) {
    return ostrakit::HistoryEvent{support::UUID::random(), std::move(event), isRead};
}

TEST_F(ComponentTests, ChangeRowShowsKindTitleBodyAndTime) {
    // The time counts from the start of the minute: at 12:20 a change of 11:16:40 is three hours old.
    const Date now{1000 + 3 * 3600 + 60};
    struct Case {
        ostrakit::ChangeEvent event;
        const char* symbol;
        QColor colour;
    };
    const std::vector<Case> cases = {
        {added(grantOf("<b>Kamera</b>", "kTCCServiceCamera")), "plus.circle.fill", Palette::green()},
        {removed(itemOf("agent")), "minus.circle.fill", Palette::secondaryText()},
        {modified(appOf("Foo", "1"), appOf("Foo", "2")), "pencil.circle.fill", Palette::orange()},
    };
    for (const auto& c : cases) {
        ChangeRow row(historyOf(c.event), [now] { return now; });
        const auto description = ostrakit::ChangeDescription::of(c.event);
        auto* symbol = child<SymbolLabel>(row, "changeKindSymbol");
        EXPECT_EQ(symbol->symbol(), QString::fromLatin1(c.symbol));
        EXPECT_EQ(symbol->color(), c.colour);
        EXPECT_EQ(row.titleText(), PlainText::from(description.title));
        EXPECT_EQ(row.bodyText(), PlainText::from(description.body));
        EXPECT_EQ(row.timeText(), QStringLiteral("vor 3 Stunden"));
        EXPECT_EQ(child<QLabel>(row, "changeBody")->textFormat(), Qt::PlainText);
        EXPECT_TRUE(row.isTitleBold());
    }
    ChangeRow read(historyOf(cases[0].event, true), [now] { return now; });
    EXPECT_FALSE(read.isTitleBold());
}

// Time and body are secondary texts wherever a change row stands, also inside the button that makes it
// clickable on the dashboard, whose children would otherwise take the button's text colour.
TEST_F(ComponentTests, ChangeRowsDimTheirTimeAndBodyAlsoInsideAButton) {
    const auto event = historyOf(added(appOf("Foo")));
    const auto now = [] { return Date{1000 + 3 * 3600}; };
    ChangeRow plain(event, now);
    ChangeRowButton button(event, now);
    for (QWidget* holder : {static_cast<QWidget*>(&plain), static_cast<QWidget*>(&button)}) {
        SCOPED_TRACE(holder->objectName().toStdString());
        holder->show();
        for (const char* name : {"changeTime", "changeBody"}) {
            auto* label = child<QLabel>(*holder, name);
            ASSERT_NE(label, nullptr);
            // The colour of the role the label draws its text with.
            EXPECT_EQ(label->palette().color(QPalette::Active, label->foregroundRole()),
                      Palette::secondaryText())
                << name;
        }
        auto* title = child<QLabel>(*holder, "changeTitle");
        EXPECT_NE(title->palette().color(QPalette::Active, title->foregroundRole()),
                  Palette::secondaryText());
    }
}

TEST_F(ComponentTests, ChangeRowTicksOnlyWhileVisible) {
    Date now{1000 + 59};
    ChangeRow row(historyOf(added(appOf("Foo"))), [&now] { return now; });
    EXPECT_FALSE(row.isTicking());
    row.show();
    EXPECT_TRUE(row.isTicking());
    now = Date{1000 + 150};
    row.refreshTime();
    EXPECT_EQ(row.timeText(), QStringLiteral("vor 2 Minuten"));
    row.hide();
    EXPECT_FALSE(row.isTicking());
}

// Rows made at different moments of one minute (a list makes them as they come into view) read the same
// now, the minute's start: a newer change never reads older than one below it, and all turn together.
TEST_F(ComponentTests, ChangeRowsMadeAtDifferentMomentsOfAMinuteReadTheSameTime) {
    const auto detected = [](double at) {
        return historyOf(ostrakit::ChangeEvent(ostrakit::ChangeEvent::Kind::added, std::nullopt,
                                               subjectOf(grantOf("Foo", "kTCCServiceCamera")), Date{at}));
    };
    struct Case {
        double olderMadeAt;
        double newerMadeAt;
    };
    // The minute starts at 6000; the older change was at 5970, the newer at 5975.
    const Case cases[] = {{6000, 6008}, {6059, 6001}, {6030, 6030}, {6001, 6059}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.olderMadeAt);
        Date clock{c.olderMadeAt};
        ChangeRow older(detected(5970), [&clock] { return clock; });
        clock = Date{c.newerMadeAt};
        ChangeRow newer(detected(5975), [&clock] { return clock; });
        EXPECT_EQ(older.timeText(), QStringLiteral("vor 30 Sekunden"));
        EXPECT_EQ(newer.timeText(), QStringLiteral("vor 25 Sekunden"));
        older.show();
        newer.show();
        // Both wake at the next minute's start, and read the same minute then.
        EXPECT_NEAR(older.untilNextTick() / 1000.0, 6060 - c.newerMadeAt, 1.0);
        EXPECT_NEAR(newer.untilNextTick() / 1000.0, 6060 - c.newerMadeAt, 1.0);
        clock = Date{6060.2};
        older.refreshTime();
        newer.refreshTime();
        EXPECT_EQ(older.timeText(), QStringLiteral("vor 1 Minute"));
        EXPECT_EQ(newer.timeText(), QStringLiteral("vor 1 Minute"));
    }
}

// The row wakes at the next minute's start where its words change, not at every minute's. Its words
// count from the current minute's start (the change was at 1000, minutes start at multiples of 60).
TEST_F(ComponentTests, ChangeRowRedrawsAtTheFirstMinuteWhoseTextDiffers) {
    const std::vector<std::pair<double, double>> cases = {
        {1000 + 59, 1080},              // "vor 20 Sekunden" from 1020, then "vor 1 Minute" from 1080
        {1000 + 5 * 60, 1320},          // minutes: the next minute
        {1000 + 3 * 3600 + 30, 15420},  // "vor 3 Stunden" until 4 hours have passed
        {1000 + 2 * 86'400 + 60, 1000 + 3 * 86'400 + 20},  // "vorgestern" until the third day
    };
    for (const auto& [now, tick] : cases) {
        ChangeRow row(historyOf(added(appOf("Foo"))), [now] { return Date{now}; });
        row.show();
        ASSERT_TRUE(row.isTicking()) << now;
        EXPECT_NEAR(row.untilNextTick() / 1000.0, tick - now, 1.0) << now;
    }
}

TEST_F(ComponentTests, RecentChangesBoxListsRowsWithDividersBetweenThem) {
    MainWindowModel window;
    RecentChangesBox box(&window, [] { return Date{5000}; });
    box.show();
    EXPECT_TRUE(box.rowButtons().isEmpty());
    EXPECT_EQ(child<QLabel>(box, "recentChangesEmpty")->text(),
              QStringLiteral("Keine Änderungen seit dem ersten Scan."));

    // The link opens the history even without events.
    QTest::mouseClick(child<QPushButton>(box, "showHistoryButton"), Qt::LeftButton);
    EXPECT_EQ(window.section(), MainSection::history);

    const auto grant = grantOf("Kamera", "kTCCServiceCamera");
    const auto item = itemOf("de.example.agent");
    box.setEvents({historyOf(added(grant)), historyOf(added(item)), historyOf(removed(appOf("Weg")))});
    ASSERT_EQ(box.rowButtons().size(), 3);
    EXPECT_EQ(box.dividerCount(), 2);
    EXPECT_EQ(box.findChild<QLabel*>(QStringLiteral("recentChangesEmpty")), nullptr);

    QTest::mouseClick(box.rowButtons()[1], Qt::LeftButton);
    EXPECT_EQ(window.section(), MainSection::autostart);
    EXPECT_EQ(window.focusedRecordID(), std::string(item.id()));
    box.rowButtons()[0]->setFocus();
    QTest::keyClick(box.rowButtons()[0], Qt::Key_Space);
    EXPECT_EQ(window.section(), MainSection::permissions);
    EXPECT_EQ(window.focusedRecordID(), std::string(grant.id()));
    QTest::mouseClick(box.rowButtons()[2], Qt::LeftButton);
    EXPECT_EQ(window.section(), MainSection::history);
    EXPECT_EQ(window.focusedRecordID(), std::nullopt);
}

TEST_F(ComponentTests, EmptyStateShowsOnlyWhatItIsGiven) {
    EmptyStateWidget empty;
    empty.show();
    QSignalSpy clicked(&empty, &EmptyStateWidget::buttonClicked);
    empty.setContent("magnifyingglass", QStringLiteral("Noch keine Daten"), {});
    EXPECT_EQ(empty.title(), QStringLiteral("Noch keine Daten"));
    EXPECT_EQ(empty.symbol(), QStringLiteral("magnifyingglass"));
    EXPECT_FALSE(child(empty, "emptyStateDescription")->isVisible());
    EXPECT_FALSE(child(empty, "emptyStateButton")->isVisible());
    empty.setContent("line.3.horizontal.decrease.circle", QStringLiteral("Keine Treffer"),
                     QStringLiteral("Nichts."), QStringLiteral("Filter zurücksetzen"));
    EXPECT_TRUE(child(empty, "emptyStateDescription")->isVisible());
    QTest::mouseClick(child<QPushButton>(empty, "emptyStateButton"), Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(ComponentTests, EverySymbolTheScreensNameIsDrawn) {
    for (const char* name : {"square.grid.2x2",
                             "square.stack.3d.up",
                             "trash.circle",
                             "hand.raised",
                             "power.circle",
                             "lock.shield",
                             "clock.arrow.circlepath",
                             "arrow.clockwise",
                             "exclamationmark.triangle.fill",
                             "magnifyingglass",
                             "app.badge.checkmark",
                             "sparkles",
                             "exclamationmark.shield",
                             "chevron.right",
                             "plus.circle.fill",
                             "minus.circle.fill",
                             "pencil.circle.fill",
                             "checkmark.shield",
                             "line.3.horizontal.decrease.circle",
                             "line.3.horizontal.decrease.circle.fill"}) {
        EXPECT_TRUE(SymbolIcons::isKnown(name)) << name;
        const QImage image = SymbolIcons::pixmap(name, Qt::black, 24).toImage();
        bool painted = false;
        for (int y = 0; y < image.height() && !painted; ++y) {
            for (int x = 0; x < image.width() && !painted; ++x) {
                painted = qAlpha(image.pixel(x, y)) > 0;
            }
        }
        EXPECT_TRUE(painted) << name;
    }
}

// A dashboard row is read as its button: what the reader hears is what the row draws, also once the minute
// has turned and the drawn time moved on from "jetzt".
TEST_F(ComponentTests, ChangeRowButtonsSayTheTimeTheRowDrawsAfterTheMinuteTurns) {
    // The change was detected at a minute's start; the box is shown just before the next one begins.
    Date clock{6000 + 59.95};
    MainWindowModel window;
    RecentChangesBox box(&window, [&clock] { return clock; });
    box.setEvents(
        {historyOf(ostrakit::ChangeEvent(ostrakit::ChangeEvent::Kind::added, std::nullopt,
                                         subjectOf(grantOf("Foo", "kTCCServiceCamera")), Date{6000}))});
    box.show();
    ASSERT_EQ(box.rowButtons().size(), 1);
    ChangeRowButton* button = box.rowButtons().front();
    auto* time = child<QLabel>(*button, "changeTime");
    ASSERT_NE(time, nullptr);
    const auto spoken = [&] {
        return child<QLabel>(*button, "changeTitle")->accessibleName() + QStringLiteral(", ") + time->text() +
               QStringLiteral(", ") + child<QLabel>(*button, "changeBody")->accessibleName();
    };
    EXPECT_EQ(time->text(), QStringLiteral("jetzt"));
    EXPECT_EQ(testing::exposedName(button), spoken());

    // Five minutes later, when the row's own minute tick comes.
    clock = Date{6000 + 5 * 60 + 10};
    ASSERT_TRUE(testing::waitFor([&] { return time->text() != QStringLiteral("jetzt"); }, 10000));
    EXPECT_EQ(time->text(), QStringLiteral("vor 5 Minuten"));
    EXPECT_EQ(testing::exposedName(button), spoken());
    EXPECT_TRUE(testing::exposedName(button).contains(QStringLiteral(", vor 5 Minuten, ")));
}

}  // namespace
}  // namespace velmora::app
