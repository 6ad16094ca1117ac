/*
 * Checks StatusLabel's two states: Toned shows a symbol whose name and colour follow the
 * PresentationTone, and Loading hides the symbol and shows a spinning BusyIndicator before the
 * text. The fixture finds the symbol, spinner and text children by their object names, so the
 * component must keep those names. The tests cover each tone, switching in both directions between
 * the states, the spinner's place and alignment, wrapping of long texts, empty texts, and that
 * text is shown as plain text.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "../QtTestApp.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/StatusLabel.hpp"
#include "Velmora/Components/SymbolIcons.hpp"

namespace velmora::app {
namespace {

using ostrakit::PresentationTone;

class StatusLabelTests : public ::testing::Test {
  protected:
    // The application object must exist before any widget is built.
    void SetUp() override { testing::application(); }

    static SymbolLabel* symbol(const StatusLabel& label) {
        return label.findChild<SymbolLabel*>(QStringLiteral("statusSymbol"));
    }
    static BusyIndicator* spinner(const StatusLabel& label) {
        return label.findChild<BusyIndicator*>(QStringLiteral("statusSpinner"));
    }
    static QLabel* text(const StatusLabel& label) { return label.findChild<QLabel*>(QStringLiteral("statusText")); }
};

TEST_F(StatusLabelTests, EachToneHasItsOwnSymbolAndColour) {
    struct Case {
        PresentationTone tone;
        const char* symbol;
        QColor color;
    };
    const Case cases[] = {
        {PresentationTone::positive, "checkmark.circle.fill", Palette::green()},
        {PresentationTone::neutral, "info.circle.fill", Palette::secondaryText()},
        {PresentationTone::warning, "exclamationmark.triangle.fill", Palette::orange()},
        {PresentationTone::critical, "xmark.octagon.fill", Palette::red()},
    };
    // The label starts in Loading, so the first case also checks the switch from spinner to
    // symbol.
    StatusLabel label(StatusLabel::Loading{QStringLiteral("Wird geprüft …")});
    label.show();
    for (const Case& c : cases) {
        label.setStatus(StatusLabel::Toned{c.tone, QStringLiteral("Erteilt")});
        EXPECT_EQ(symbol(label)->symbol(), QString::fromLatin1(c.symbol));
        EXPECT_EQ(symbol(label)->color(), c.color) << c.symbol;
        EXPECT_TRUE(SymbolIcons::isKnown(c.symbol)) << c.symbol;
        EXPECT_TRUE(symbol(label)->isVisible());
        // In every toned state the spinner is hidden.
        EXPECT_FALSE(spinner(label)->isVisible());
        EXPECT_EQ(text(label)->text(), QStringLiteral("Erteilt"));
    }
}

TEST_F(StatusLabelTests, LoadingShowsTheSpinnerBeforeTheTextOnOneRow) {
    // Starting Toned and switching to Loading checks the opposite direction.
    StatusLabel label(StatusLabel::Toned{PresentationTone::positive, QStringLiteral("Erteilt")});
    label.resize(300, 40);
    label.show();
    label.setStatus(StatusLabel::Loading{QStringLiteral("Wird geprüft …")});
    EXPECT_TRUE(spinner(label)->isVisible());
    EXPECT_TRUE(spinner(label)->isSpinning());
    EXPECT_FALSE(symbol(label)->isVisible());
    EXPECT_LT(spinner(label)->geometry().right(), text(label)->geometry().left());
    // Spinner and text share a row: their vertical centres differ by at most one pixel.
    EXPECT_NEAR(spinner(label)->geometry().center().y(), text(label)->geometry().center().y(), 1);
    EXPECT_EQ(label.accessibleName(), QStringLiteral("Wird geprüft …"));
}

TEST_F(StatusLabelTests, TextsAreShownAsGivenAndWrapInsteadOfBeingCut) {
    const QString longText = QStringLiteral("Der Helper antwortet nicht. Bitte in den Einstellungen neu installieren, "
                                            "dann erneut prüfen und die Anmeldung bestätigen.");
    for (const StatusLabel::Status& status :
         {StatusLabel::Status(StatusLabel::Toned{PresentationTone::warning, longText}),
          StatusLabel::Status(StatusLabel::Loading{longText})}) {
        StatusLabel label(status);
        // A fixed width of 200 px plus adjustSize lets the text grow in height; more than two line
        // heights shows it wrapped instead of elided.
        label.setFixedWidth(200);
        label.show();
        label.adjustSize();
        EXPECT_EQ(text(label)->text(), longText);
        EXPECT_GT(text(label)->height(), 2 * text(label)->fontMetrics().height());
    }
    // Empty texts keep the symbol and the spinner; keys and markup are not interpreted.
    StatusLabel empty(StatusLabel::Toned{PresentationTone::critical, QString()});
    empty.show();
    EXPECT_TRUE(symbol(empty)->isVisible());
    StatusLabel waiting(StatusLabel::Loading{QString()});
    waiting.show();
    EXPECT_TRUE(spinner(waiting)->isVisible());
    // A key-like string with tags stays verbatim and is set as plain text, so the tags are never
    // rendered.
    StatusLabel key(StatusLabel::Toned{PresentationTone::neutral, QStringLiteral("setup.fullDiskAccess.<b>title</b>")});
    EXPECT_EQ(text(key)->text(), QStringLiteral("setup.fullDiskAccess.<b>title</b>"));
    EXPECT_EQ(text(key)->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace velmora::app
