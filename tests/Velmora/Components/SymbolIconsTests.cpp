/*
 * Checks SymbolIcons against every symbol name the app asks for. namesInUse gathers the fixed
 * names written at call sites and the names each selector returns for sections, autostart kinds,
 * tones, review badges, change kinds, the confirmation sheet, signing kinds and the permission
 * catalog. Images come from SymbolIcons::pixmap; the tests require a known, non-placeholder
 * drawing at 16, 20 and 28 px, no two registered names with identical pixels, drawings that paint
 * enough pixels in the tone or near-white only, and a distinct drawing per colour and size despite
 * the cache.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QImage>

#include "../QtTestApp.hpp"
#include "Ostrakit/History/ChangeEvent.hpp"
#include "Ostrakit/Presentation/PresentationTone.hpp"
#include "Ostrakit/Presentation/RecordBadges.hpp"
#include "Ostrakit/Records/PermissionCatalog.hpp"
#include "Velmora/Components/ActionConfirmationSheet.hpp"
#include "Velmora/Components/ChangeRow.hpp"
#include "Velmora/Components/SigningLabel.hpp"
#include "Velmora/Components/StatusLabel.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Screens/AutostartItemIcon.hpp"
#include "Velmora/Navigation/MainSection.hpp"

namespace velmora::app {
namespace {

using ostrakit::PresentationTone;

class SymbolIconsTests : public ::testing::Test {
  protected:
    // Each test needs the application object before any pixmap is painted.
    void SetUp() override { testing::application(); }
};

// Every name a screen or component asks for, from the tables that pick them and from the fixed names
// written at the call sites. A name missing here falls back to the placeholder circle unnoticed.
std::set<std::string> namesInUse() {
    // Names used literally at call sites; circle is listed though it may look like the
    // placeholder, which the first test allows for.
    std::set<std::string> names{
        "magnifyingglass", "sidebar.left", "line.3.horizontal.decrease.circle",
        "line.3.horizontal.decrease.circle.fill", "info.circle", "info.circle.fill", "exclamationmark.triangle.fill",
        "xmark", "xmark.octagon.fill", "shield.lefthalf.filled", "arrow.clockwise", "archivebox", "app.dashed",
        "checkmark.circle", "clock", "lock", "lock.shield", "trash", "trash.circle", "checkmark.shield",
        "chevron.right", "app.badge.checkmark", "sparkles", "exclamationmark.shield", "questionmark.circle.fill",
        "circle"};
    for (const MainSection section :
         {MainSection::overview, MainSection::apps, MainSection::cleanup, MainSection::permissions,
          MainSection::autostart, MainSection::security, MainSection::history}) {
        names.emplace(symbolName(section));
    }
    for (const auto kind : {ostrakit::AutostartKind::loginItem, ostrakit::AutostartKind::launchAgent,
                            ostrakit::AutostartKind::launchDaemon, ostrakit::AutostartKind::backgroundTask}) {
        names.emplace(AutostartItemIcon::symbolName(kind));
    }
    for (const auto tone : {PresentationTone::positive, PresentationTone::neutral, PresentationTone::warning,
                            PresentationTone::critical}) {
        names.emplace(ostrakit::systemImage(tone));
        names.emplace(StatusLabel::symbolName(tone));
    }
    using Severity = ostrakit::RiskFinding::Severity;
    for (const auto severity : {Severity::low, Severity::medium, Severity::high}) {
        // The review badge's image is optional; dereferencing it means every severity is expected
        // to carry one.
        names.emplace(*ostrakit::RecordBadge::review(severity).systemImage());
    }
    for (const auto kind : {ostrakit::ChangeEvent::Kind::added, ostrakit::ChangeEvent::Kind::removed,
                            ostrakit::ChangeEvent::Kind::modified}) {
        names.emplace(ChangeRow::symbolName(kind));
    }
    names.emplace(ActionConfirmationSheet::symbolName(true));
    names.emplace(ActionConfirmationSheet::symbolName(false));
    using Kind = ostrakit::SigningInfo::Kind;
    for (const auto kind : {Kind::apple, Kind::appStore, Kind::developerID, Kind::development, Kind::adHoc,
                            Kind::unsigned_, Kind::unknown}) {
        for (const bool notarized : {false, true}) {
            // Team and developer name are left empty, since only kind and notarisation pick the
            // symbol in these calls.
            names.insert(SigningLabel::look({kind, std::nullopt, notarized, std::nullopt}).systemImage);
        }
    }
    for (const auto& service : ostrakit::PermissionCatalog::services()) {
        names.insert(service.systemImage);
    }
    // An unknown service falls back to a catalog default, and that default's symbol must be drawn
    // too.
    names.insert(ostrakit::PermissionCatalog::service("kTCCServiceNotInTheTable").systemImage);
    return names;
}

// Renders in black so drawings of different names can be compared pixel for pixel.
QImage image(std::string_view name, int size) {
    return SymbolIcons::pixmap(name, Qt::black, size).toImage();
}

TEST_F(SymbolIconsTests, EveryNameInUseHasADrawingOfItsOwnAtEverySize) {
    for (const int size : {16, 20, 28}) {
        // The placeholder is rendered once per size from a name not in the table, for comparison
        // at that same size.
        const QImage placeholder = image("no.such.symbol", size);
        for (const std::string& name : namesInUse()) {
            SCOPED_TRACE(name + " at " + std::to_string(size) + " px");
            EXPECT_TRUE(SymbolIcons::isKnown(name));
            const QImage drawn = image(name, size);
            EXPECT_EQ(drawn.size(), QSize(size, size));
            // circle is skipped because its drawing may rightly be the same circle the placeholder
            // draws.
            if (name != "circle") {
                EXPECT_NE(drawn, placeholder) << "falls back to the placeholder";
            }
        }
    }
}

TEST_F(SymbolIconsTests, NoTwoNamesShareADrawing) {
    std::map<QByteArray, std::string> seen;
    for (const std::string_view name : SymbolIcons::names()) {
        const QImage drawn = image(name, 28);
        // The raw pixel bytes serve as the map key, so two identical drawings collide on the same
        // entry.
        const QByteArray bits(reinterpret_cast<const char*>(drawn.constBits()), drawn.sizeInBytes());
        // On a collision emplace returns the existing entry, so the message can name both symbols.
        const auto [found, isNew] = seen.emplace(bits, std::string(name));
        EXPECT_TRUE(isNew) << name << " looks exactly like " << found->second;
    }
}

TEST_F(SymbolIconsTests, DrawingsStayInsideTheirSquareAndTakeTheToneWhole) {
    const QColor tone(200, 40, 20);
    for (const std::string_view name : SymbolIcons::names()) {
        SCOPED_TRACE(std::string(name));
        // Converting to ARGB32 gives pixel() a single format to read whatever the pixmap held.
        const QImage drawn = SymbolIcons::pixmap(name, tone, 20).toImage().convertToFormat(QImage::Format_ARGB32);
        int painted = 0;
        bool onlyToneOrWhite = true;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb pixel = drawn.pixel(x, y);
                // Pixels with alpha under 200 are skipped so blended antialiased edges do not
                // count as painted or as off-tone.
                if (qAlpha(pixel) < 200) {
                    continue;
                }
                ++painted;
                const QColor colour = QColor::fromRgb(pixel);
                // A pixel passes when nearly grey or white (saturation under 60) or when its hue
                // is within 3 degrees of the tone's, about 7 for this red.
                onlyToneOrWhite = onlyToneOrWhite && (colour.hsvSaturation() < 60 || std::abs(colour.hue() - tone.hue()) <= 3);
            }
        }
        // A drawing too thin to see at 20 px would be nearly empty; one in other colours would not follow the tone.
        EXPECT_GE(painted, 8);
        EXPECT_TRUE(onlyToneOrWhite);
    }
}

// Symbols are kept once painted: asked again, each colour and size still gets a drawing of its own.
TEST_F(SymbolIconsTests, EachColourAndSizeIsItsOwnDrawing) {
    // A half-transparent copy of the same red must give a different drawing, so cached drawings
    // must be told apart by alpha as well as by hue.
    const QColor red(200, 40, 20);
    QColor faintRed = red;
    faintRed.setAlphaF(0.5);
    for (const std::string_view name : {std::string_view("checkmark.circle"), std::string_view("lock")}) {
        SCOPED_TRACE(std::string(name));
        const QImage first = SymbolIcons::pixmap(name, red, 20).toImage();
        // Asking again for the same name, colour and size returns an equal image.
        EXPECT_EQ(SymbolIcons::pixmap(name, red, 20).toImage(), first) << "asked again";
        EXPECT_NE(SymbolIcons::pixmap(name, Qt::black, 20).toImage(), first);
        EXPECT_NE(SymbolIcons::pixmap(name, faintRed, 20).toImage(), first);
        // A new size yields a square of that size, not the cached 20 px drawing.
        EXPECT_EQ(SymbolIcons::pixmap(name, red, 28).size(), QSize(28, 28));
    }
}

}  // namespace
}  // namespace velmora::app
