/*
 * Checks the notice widgets. A NoticeList shows each given notice as its own eliding text row with
 * an orange triangle symbol, in the given order and cut to a line limit. An InfoLabel keeps its
 * info symbol even without text. Each of the notice, list, info and prerequisites-banner widgets
 * gives accessibility its text and no image. Widgets are shown under the shared test application,
 * and events are processed before layout, elision or positions are read.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>

#include <functional>
#include <memory>
#include <vector>

#include "../QtTestApp.hpp"
#include "../ReaderStops.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/InfoLabel.hpp"
#include "Velmora/Components/NoticeLabel.hpp"
#include "Velmora/Components/NoticeList.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PrerequisitesBanner.hpp"
#include "Velmora/Components/SymbolIcons.hpp"

namespace velmora::app {
namespace {

TEST(NoticeListTests, NoticesInOrderEachWithItsTriangleAndAtMostThreeLines) {
    testing::application();
    const QString longNotice =
        QStringLiteral("Die Berechtigungsdatenbank des Systems konnte nicht gelesen werden. ").repeated(6);
    // The first and third notices are equal, so the list must keep duplicates as separate rows and
    // not merge them.
    const QStringList notices{QStringLiteral("Erste <b>Warnung</b>"), longNotice,
                              QStringLiteral("Erste <b>Warnung</b>")};
    NoticeList list(notices);
    // A fixed narrow width makes the long notice wrap past the line limit, so it has to be elided.
    list.setFixedWidth(300);
    list.show();
    // Events are processed so the shown list has its layout before any text or position is read.
    QCoreApplication::processEvents();

    const auto texts = list.texts();
    ASSERT_EQ(texts.size(), 3);
    // Symbols and texts are paired by index below, which relies on both lists coming back in the
    // order of the notices.
    const auto symbols = list.findChildren<SymbolLabel*>();
    ASSERT_EQ(symbols.size(), 3);
    int lastTop = -1;
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(texts[index]->fullText(), notices[index]);
        EXPECT_EQ(symbols[index]->symbol(), QStringLiteral("exclamationmark.triangle.fill"));
        EXPECT_EQ(symbols[index]->color(), Palette::orange());
        EXPECT_EQ(texts[index]->palette().color(QPalette::WindowText), Palette::secondaryText());
        // Each text's top edge, in list coordinates, must grow strictly from row to row, which
        // proves the rows are stacked in the given order.
        const int top = texts[index]->mapTo(&list, QPoint(0, 0)).y();
        EXPECT_GT(top, lastTop);
        lastTop = top;
    }
    EXPECT_TRUE(texts[1]->isElided());
    // The cut text ends in the ellipsis character and fills exactly maximumLines lines at the
    // label's content width, no fewer.
    EXPECT_TRUE(texts[1]->shownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(
        ElidingLabel::lineCount(texts[1]->shownText(), texts[1]->font(), texts[1]->contentsRect().width()),
        NoticeList::maximumLines);
    // The tooltip carries the full notice, so the part that was cut stays reachable.
    EXPECT_TRUE(texts[1]->toolTip().contains(QStringLiteral("Die Berechtigungsdatenbank")));
    // A short notice is shown unchanged with its markup, and its font is smaller than the
    // application font.
    EXPECT_EQ(texts[0]->shownText(), QStringLiteral("Erste <b>Warnung</b>"));
    EXPECT_LT(texts[0]->font().pointSizeF(), QApplication::font().pointSizeF());

    // An empty notice list removes every text row.
    list.setNotices({});
    EXPECT_TRUE(list.texts().isEmpty());
}

TEST(NoticeListTests, InfoLabelKeepsItsSymbolAlsoWithoutText) {
    testing::application();
    // Both an empty and a non-empty text are tried, and the symbol must stay visible in each.
    for (const QString& text : {QString(), QStringLiteral("Nur zur Information.")}) {
        InfoLabel label(text);
        label.show();
        auto* symbol = label.findChild<SymbolLabel*>(QStringLiteral("infoSymbol"));
        EXPECT_TRUE(symbol->isVisible());
        EXPECT_EQ(symbol->symbol(), QStringLiteral("info.circle"));
        EXPECT_EQ(symbol->color(), Palette::secondaryText());
        EXPECT_EQ(label.text(), text);
        auto* shown = label.findChild<QLabel*>(QStringLiteral("infoText"));
        // Plain text format means markup in the info text is shown as literal characters.
        EXPECT_EQ(shown->textFormat(), Qt::PlainText);
        EXPECT_EQ(shown->palette().color(QPalette::WindowText), Palette::secondaryText());
        EXPECT_EQ(shown->font(), QApplication::font());
    }
}

// The symbols beside a notice, an information line or the missing-prerequisites heading only picture
// what their text says: a reader meets each text, by name, and no image that says nothing.
TEST(NoticeListTests, AReaderMeetsTheTextsAndNoSymbol) {
    testing::application();
    const QString notice = QStringLiteral("Quelle „Autostart“: Plist übersprungen");
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        QString reads;
    };
    const std::vector<Case> cases{
        {"notice label", [&]() -> QWidget* { return new NoticeLabel(notice); }, notice},
        {"notice list", [&]() -> QWidget* { return new NoticeList({notice}); }, notice},
        {"info label", [&]() -> QWidget* { return new InfoLabel(notice); }, notice},
        {"prerequisites banner",
         [&]() -> QWidget* {
             // The banner takes its text through setContent, and a reader is expected to meet a
             // heading joined to the notice by a comma.
             auto* banner = new PrerequisitesBanner;
             banner->setContent(notice, true);
             return banner;
         },
         QStringLiteral("Voraussetzungen fehlen, ") + notice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> widget(c.make());
        // A width of 500 with the widget's own preferred height gives every text room to lay out
        // before it is inspected.
        widget->resize(500, widget->sizeHint().height());
        widget->show();
        EXPECT_TRUE(testing::nothingUnnamedToRead(widget.get()));
        // metNodes splits what a reader meets into named nodes and image nodes, and no image node
        // may appear.
        const auto [names, images] = testing::metNodes(widget.get());
        EXPECT_TRUE(images.isEmpty()) << images.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(names.contains(c.reads)) << names.join(QStringLiteral(" | ")).toStdString();
    }
}

}  // namespace
}  // namespace velmora::app
