/*
 * Checks how paths and other long texts are cut to fit. A PathText shows a path in at most
 * maximumLines lines with a single ellipsis in the middle, and keeps the full path for its
 * accessible name, tooltip and copy shortcut. ElidingLabel::elided cuts by width, line count and
 * mode, and keeps directional isolates balanced. Each case compares the shown text against the
 * start and end of the full text, so a cut may only drop characters, never add or reorder them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "../QtTestApp.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/PathText.hpp"

namespace velmora::app {
namespace {

const QChar ellipsis(0x2026);

TEST(PathTextTests, ALongPathKeepsItsStartAndEndInTwoLinesAndCopiesWhole) {
    testing::application();
    struct Case {
        QString path;
        bool elided;
    };
    // Two runs of 40 letters make this path far wider than two lines at 260 pixels, which forces a
    // middle cut.
    const QString deep = QStringLiteral("/Users/anna/Library/Application Support/") +
                         QString(40, QLatin1Char('a')) + QStringLiteral("/") + QString(40, QLatin1Char('b')) +
                         QStringLiteral("/com.example.Notes/Ende.plist");
    // Each case gives a path and whether it must be elided. The empty path must show nothing and
    // copy an empty string.
    const Case cases[] = {
        {QStringLiteral("/Applications/Notizen.app"), false},
        {deep, true},
        // Characters beyond the basic plane are never cut in half.
        {QStringLiteral("/Users/anna/") + QString::fromUtf8("\xF0\x9F\x93\x81").repeated(80) + QStringLiteral("/x"),
         true},
        {QString(), false},
    };
    for (const Case& c : cases) {
        PathText text(c.path);
        text.setFixedWidth(260);
        text.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(text.isElided(), c.elided) << c.path.toStdString();
        EXPECT_EQ(text.path(), c.path);
        EXPECT_EQ(text.accessibleName(), c.path);
        const QString shown = text.shownText();
        EXPECT_LE(ElidingLabel::lineCount(shown, text.font(), text.contentsRect().width()), PathText::maximumLines);
        // The height may not exceed two line spacings plus one pixel, so the label never grows
        // past its two-line limit.
        EXPECT_LE(text.height(), 2 * QFontMetrics(text.font()).lineSpacing() + 1);
        if (c.elided) {
            EXPECT_EQ(shown.count(ellipsis), 1);
            // Everything before the ellipsis must be a prefix of the path and everything after it
            // a suffix. For example, a cut at 25 means the first 25 shown characters equal the
            // first 25 characters of the path.
            const qsizetype cut = shown.indexOf(ellipsis);
            EXPECT_TRUE(c.path.startsWith(shown.left(cut)));
            EXPECT_TRUE(c.path.endsWith(shown.mid(cut + 1)));
            // More than ten leading characters must survive, so the start of the path stays
            // readable.
            EXPECT_GT(cut, 10);
            // A high surrogate just before the ellipsis would mean a four-byte character had been
            // split in half.
            EXPECT_FALSE(shown.left(cut).back().isHighSurrogate());
            // The tooltip holds the HTML-escaped path, which is checked on its first 30
            // characters.
            EXPECT_TRUE(text.toolTip().contains(c.path.left(30).toHtmlEscaped()));
        } else {
            EXPECT_EQ(shown, c.path);
        }
        // The copy shortcut puts the full path on the clipboard, whatever is shown.
        QApplication::clipboard()->clear();
        // Clearing the clipboard just before this means only the shortcut can have put the path
        // there.
        QTest::keySequence(&text, QKeySequence::Copy);
        EXPECT_EQ(QApplication::clipboard()->text(), c.path);
    }
}

TEST(PathTextTests, TheCutFollowsTheWidthAndTheMode) {
    testing::application();
    const QString text = QStringLiteral("Eins zwei drei vier fünf sechs sieben acht neun zehn elf zwölf dreizehn "
                                        "vierzehn fünfzehn sechzehn siebzehn achtzehn neunzehn zwanzig");
    const QFont font = QApplication::font();
    struct Case {
        int width;
        int lines;
        Qt::TextElideMode mode;
    };
    // The cases cover each mode. Width 2000 fits the whole text on one line, and width 5 is
    // narrower than any word.
    const Case cases[] = {{120, 1, Qt::ElideMiddle}, {120, 3, Qt::ElideRight}, {200, 2, Qt::ElideLeft},
                          {2000, 1, Qt::ElideRight}, {5, 2, Qt::ElideMiddle}};
    for (const Case& c : cases) {
        const QString shown = ElidingLabel::elided(text, font, c.width, c.lines, c.mode);
        // The shown text may use at most the requested number of lines, counted as at least one.
        EXPECT_LE(ElidingLabel::lineCount(shown, font, c.width), std::max(c.lines, 1)) << c.width;
        // When the full text already fits, it must come back unchanged, with no ellipsis.
        if (ElidingLabel::lineCount(text, font, c.width) <= c.lines) {
            EXPECT_EQ(shown, text);
            continue;
        }
        ASSERT_EQ(shown.count(ellipsis), 1) << shown.toStdString();
        switch (c.mode) {
            case Qt::ElideRight:
                EXPECT_TRUE(shown.endsWith(ellipsis));
                // chopped(1) drops the trailing ellipsis and trimmed drops any space left before
                // it, so what remains must start the text.
                EXPECT_TRUE(text.startsWith(shown.chopped(1).trimmed()));
                break;
            case Qt::ElideLeft:
                EXPECT_TRUE(shown.startsWith(ellipsis));
                EXPECT_TRUE(text.endsWith(shown.mid(1)));
                break;
            default:
                // For a middle cut, the part before the ellipsis must start the text and the part
                // after it must end it.
                EXPECT_TRUE(text.startsWith(shown.section(ellipsis, 0, 0)));
                EXPECT_TRUE(text.endsWith(shown.section(ellipsis, 1)));
        }
    }
    // A label that is not copyable takes no focus and ignores the shortcut.
    ElidingLabel label(text, 1, Qt::ElideRight);
    label.setCopyable(false);
    EXPECT_EQ(label.focusPolicy(), Qt::NoFocus);
    // The clipboard is preset, so an unchanged value proves the shortcut copied nothing.
    QApplication::clipboard()->setText(QStringLiteral("vorher"));
    QTest::keySequence(&label, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("vorher"));
}

// A record text stands in an isolate; a cut inside it closes what it opened before the ellipsis, so the
// ellipsis stands after the cut text, at the line's end, not inside a right-to-left run before its words.
TEST(PathTextTests, ACutInsideAnIsolateClosesItBeforeTheEllipsis) {
    testing::application();
    const QFont font = QApplication::font();
    const QString hebrew = QStringLiteral("\u05D3\u05D5\u05D2\u05DE\u05D4 \u05D1\u05E2\u05F4\u05DE ");
    // The repeated right-to-left run sits between an isolate opener and its closer. The embedded
    // case also nests an embedding and its pop inside the isolate.
    const QString isolated =
        QStringLiteral("Eintrag von \u2068") + hebrew.repeated(12) + QStringLiteral("\u2069 und mehr.");
    const QString embedded = QStringLiteral("Eintrag von \u2068\u202B") + hebrew.repeated(12) +
                             QStringLiteral("\u202C\u2069 und mehr.");
    const struct {
        QString text;
        int lines;
        // end is the exact tail the cut must produce: each open directional mark closed, innermost
        // first, and then the ellipsis.
        QString end;
    } cases[] = {
        {isolated, 1, QStringLiteral("\u2069\u2026")},
        {isolated, 2, QStringLiteral("\u2069\u2026")},
        {embedded, 2, QStringLiteral("\u202C\u2069\u2026")},
    };
    for (const auto& c : cases) {
        const QString shown = ElidingLabel::elided(c.text, font, 200, c.lines, Qt::ElideRight);
        SCOPED_TRACE(shown.toStdString());
        // The cut text must fill exactly the requested number of lines at width 200.
        EXPECT_EQ(ElidingLabel::lineCount(shown, font, 200), c.lines);
        EXPECT_TRUE(shown.endsWith(c.end));
        // Isolate openers and closers must balance in the shown text.
        EXPECT_EQ(shown.count(QChar(0x2068)), shown.count(QChar(0x2069)));
        // Removing the expected tail must leave a prefix of the original text.
        EXPECT_TRUE(c.text.startsWith(shown.chopped(c.end.size()).trimmed()));
    }
}

}  // namespace
}  // namespace velmora::app
