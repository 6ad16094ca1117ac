/*
 * Tests the banner that reports an action's outcome and the container that shows the banner above
 * a screen's content. The banner maps the outcome's tone to a symbol and a colour, and shows the
 * text as plain, selectable text. It offers a settings link only when the outcome carries one, and
 * lists the details as elided bullet lines. It announces an outcome only when that outcome differs
 * from the one shown, or when it follows a clear. A container watches the shared ActionRunner and
 * shows the last result only in the context that ran the action. Closing the banner clears that
 * result in the runner.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "../DrawnColours.hpp"
#include "../QtTestApp.hpp"
#include "Ostrakit/Presentation/ActionRunner.hpp"
#include "Velmora/Components/ActionResultBanner.hpp"
#include "Velmora/Components/ActionResultContainer.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/SymbolIcons.hpp"

namespace velmora::app {
namespace {

using ostrakit::ActionContext;
using ostrakit::ActionOutcomePresentation;
using ostrakit::PresentationTone;

// Whether the banner draws the tone's symbol in `color` where the symbol stands.
bool drawsSymbolIn(ActionResultBanner& banner, const QColor& color) {
    // The ground is sampled six pixels in from the bottom-left corner. The colour is then blended
    // over that ground before the symbol area is searched for it.
    const QImage drawn = testing::DrawnColours::of(banner);
    // A colour with its own opacity shows blended with the tinted ground it is drawn on.
    const QColor ground = drawn.pixelColor(6, banner.height() - 6);
    return testing::DrawnColours::shows(drawn, testing::DrawnColours::over(color, ground), 24,
                                        banner.symbolArea());
}

TEST(ActionResultBannerTests, ToneSymbolLinkAndDetailsFollowTheOutcome) {
    testing::application();
    struct Case {
        ActionOutcomePresentation result;
        const char* symbol;
        QColor color;
        bool offersSettings;
    };
    // Each tone is paired with its symbol name and its colour. Only the warning outcome carries a
    // settings link, and only the critical one carries details, three of them.
    const Case cases[] = {
        {{"Erledigt.", PresentationTone::positive, std::nullopt, {}},
         "checkmark.circle.fill",
         Palette::green(),
         false},
        {{"Hinweis.", PresentationTone::neutral, std::nullopt, {}},
         "info.circle.fill",
         Palette::secondaryText(),
         false},
        {{"Bitte prüfen.", PresentationTone::warning, "x-apple.systempreferences:com.apple.LoginItems", {}},
         "exclamationmark.triangle.fill",
         Palette::orange(),
         true},
        {{"Fehlgeschlagen.", PresentationTone::critical, std::nullopt, {"a", "b", "c"}},
         "xmark.octagon.fill",
         Palette::red(),
         false},
    };
    // One banner is reused for all cases. Each setResult must therefore replace the previous
    // state: the link button hides again, and the detail lines change in number.
    ActionResultBanner banner;
    banner.resize(500, 120);
    banner.show();
    QSignalSpy openSpy(&banner, &ActionResultBanner::openSettingsRequested);
    QSignalSpy dismissSpy(&banner, &ActionResultBanner::dismissRequested);
    for (const Case& c : cases) {
        banner.setResult(c.result);
        EXPECT_TRUE(drawsSymbolIn(banner, c.color)) << c.symbol;
        EXPECT_EQ(banner.textLabel()->text(), QString::fromStdString(c.result.text));
        EXPECT_EQ(banner.textLabel()->textFormat(), Qt::PlainText);
        EXPECT_TRUE(banner.textLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        // The settings button is visible exactly when the outcome carries a link.
        EXPECT_EQ(banner.settingsButton()->isVisible(), c.offersSettings) << c.symbol;
        EXPECT_EQ(banner.detailLabels().size(), static_cast<qsizetype>(c.result.details.size()));
        if (c.offersSettings) {
            // The link opens and the banner stays.
            EXPECT_LT(banner.settingsButton()->geometry().right(), banner.closeButton()->geometry().left());
            // The click emits the link as given and keeps the result, so the banner stays up.
            banner.settingsButton()->click();
            ASSERT_EQ(openSpy.size(), 1);
            EXPECT_EQ(openSpy.takeFirst().at(0).toString(),
                      QStringLiteral("x-apple.systempreferences:com.apple.LoginItems"));
            EXPECT_TRUE(banner.result().has_value());
        }
    }
    // After the loop the banner holds the critical case's details. The full text is read, because
    // the shown text may be elided, and each detail gets a "• " prefix.
    QStringList details;
    for (QWidget* line : banner.detailLabels()) {
        details << static_cast<ElidingLabel*>(line)->fullText();
    }
    EXPECT_EQ(details, (QStringList{QStringLiteral("• a"), QStringLiteral("• b"), QStringLiteral("• c")}));

    // The symbol repeats the text: assistive technology meets no image, and nothing without a name.
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&banner);
    ASSERT_NE(node, nullptr);
    // Only direct children are checked. Hidden ones, such as the settings button after the last
    // case, are skipped, because assistive technology does not meet them.
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (child->state().invisible) {
            continue;
        }
        EXPECT_NE(child->role(), QAccessible::Graphic);
        EXPECT_FALSE(child->text(QAccessible::Name).isEmpty()) << "Rolle " << child->role();
    }

    // The close button shows only a symbol, so its name and tooltip carry its meaning.
    EXPECT_EQ(banner.closeButton()->accessibleName(), QStringLiteral("Meldung schließen"));
    EXPECT_EQ(banner.closeButton()->toolTip(), QStringLiteral("Meldung schließen"));
    EXPECT_EQ(banner.closeButton()->property(SymbolIcons::symbolProperty).toString(),
              QStringLiteral("xmark"));
    EXPECT_TRUE(banner.closeButton()->autoRaise());
    // Closing emits dismissRequested once and leaves hiding to whoever receives it.
    banner.closeButton()->click();
    EXPECT_EQ(dismissSpy.size(), 1);
}

TEST(ActionResultBannerTests, ALongDetailIsCutInTheMiddleToTwoLines) {
    testing::application();
    // A path of more than 300 characters, with a recognisable start and end.
    const std::string longEntry = "~/Library/Application Support/" + std::string(300, 'x') + "/Ende.plist";
    ActionResultBanner banner;
    banner.resize(420, 200);
    banner.setResult({"Teilweise entfernt.", PresentationTone::warning, std::nullopt, {longEntry}});
    banner.show();
    QCoreApplication::processEvents();
    auto* line = static_cast<ElidingLabel*>(banner.detailLabels().at(0));
    // The label keeps both ends, puts an ellipsis (U+2026) in the middle, and fits in at most two
    // lines at its content width. The full text is still the detail with its bullet prefix.
    EXPECT_TRUE(line->isElided());
    EXPECT_TRUE(line->shownText().startsWith(QStringLiteral("• ~/Library")));
    EXPECT_TRUE(line->shownText().endsWith(QStringLiteral("/Ende.plist")));
    EXPECT_TRUE(line->shownText().contains(QChar(0x2026)));
    EXPECT_LE(ElidingLabel::lineCount(line->shownText(), line->font(), line->contentsRect().width()), 2);
    EXPECT_EQ(line->fullText(), ActionResultBanner::detailLine(longEntry));
}

TEST(ActionResultBannerTests, OnlyANewOutcomeIsAnnounced) {
    testing::application();
    ActionResultBanner banner;
    QSignalSpy announced(&banner, &ActionResultBanner::announced);
    const ActionOutcomePresentation first{"Erledigt.", PresentationTone::positive, std::nullopt, {"Detail"}};
    // Setting an equal outcome a second time announces nothing more. The one announcement carries
    // the outcome's text.
    banner.setResult(first);
    banner.setResult(first);
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.at(0).at(0).toString(), QStringLiteral("Erledigt."));
    // An outcome that differs only in its details counts as new.
    banner.setResult({"Erledigt.", PresentationTone::positive, std::nullopt, {"Anderes Detail"}});
    EXPECT_EQ(announced.size(), 2);
    // Gone and back with the same outcome is a new banner: announced again.
    banner.clear();
    banner.setResult(first);
    EXPECT_EQ(announced.size(), 3);
}

// A real runner without a coordinator: every action finishes at once with its unavailable text.
class ActionResultContainerTests : public ::testing::Test {
  protected:
    void SetUp() override {
        // On every change of lastResult, both containers are refreshed and the test records
        // whether either shows a result. This gives the sequence of states that one action passes
        // through.
        runner.setObserver([this](ostrakit::ActionRunner::Property property) {
            if (property == ostrakit::ActionRunner::Property::lastResult) {
                apps.refresh();
                security.refresh();
                shownAfterChange.push_back(apps.isShowingResult() || security.isShowingResult());
            }
        });
    }

    QApplication& application = testing::application();
    // The executor runs work inline, so each fixSecurity call has set its result by the time it
    // returns.
    ostrakit::ActionRunner runner{nullptr, std::make_shared<ostrakit::HelperActivityLock>(),
                                  [](std::function<void()> work) { work(); }, "/Users/anna"};
    ActionResultContainer apps{&runner, ActionContext::apps, new QLabel(QStringLiteral("Apps"))};
    ActionResultContainer security{&runner, ActionContext::security,
                                   new QLabel(QStringLiteral("Sicherheit"))};
    std::vector<bool> shownAfterChange;
};

TEST_F(ActionResultContainerTests, TheBannerShowsOnlyInTheContextThatRanTheAction) {
    apps.resize(600, 400);
    apps.show();
    security.show();
    EXPECT_FALSE(apps.isShowingResult());
    // With no result, the content starts at the container's top and no room is kept for a banner.
    EXPECT_EQ(apps.content()->geometry().top(), 0);

    // An action run in the security context shows its result only there, not in apps.
    runner.fixSecurity(ostrakit::SecurityAction::enableFirewall, ActionContext::security);
    EXPECT_TRUE(security.isShowingResult());
    EXPECT_FALSE(apps.isShowingResult());
    EXPECT_EQ(security.banner()->textLabel()->text(),
              QString::fromUtf8(ostrakit::ActionRunner::unavailableText));

    // An action elsewhere clears the banner at its start, before its own outcome arrives.
    shownAfterChange.clear();
    runner.fixSecurity(ostrakit::SecurityAction::enableFirewall, ActionContext::apps);
    // Two changes are recorded. The first clears the old result, so neither container shows
    // anything. The second brings the new result to apps.
    EXPECT_EQ(shownAfterChange, (std::vector<bool>{false, true}));
    EXPECT_FALSE(security.isShowingResult());
    EXPECT_TRUE(apps.isShowingResult());
    // The banner sits above the content, 12 points in from the edges.
    EXPECT_GT(apps.content()->geometry().top(), apps.banner()->geometry().bottom());
    // The banner's top-left corner sits at (12, 12) in the container, and the content starts below
    // the banner.
    EXPECT_EQ(apps.banner()->mapTo(&apps, QPoint(0, 0)), QPoint(12, 12));

    // Closing clears the runner's result: no container shows it any more.
    apps.banner()->closeButton()->click();
    EXPECT_EQ(runner.lastResult(), std::nullopt);
    EXPECT_FALSE(apps.isShowingResult());
    EXPECT_FALSE(security.isShowingResult());

    // A container without a runner never shows a result.
    ActionResultContainer without(nullptr, ActionContext::apps, new QLabel);
    EXPECT_FALSE(without.isShowingResult());
}

}  // namespace
}  // namespace velmora::app
