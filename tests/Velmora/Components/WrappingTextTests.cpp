/*
 * Checks that wrapping text widgets report a height that depends on their width and that a layout
 * grants it, then that a plain label's height-for-width answers agree with a freshly made label
 * after each change to its text layout. Both tests run a table of cases in a loop, each under
 * SCOPED_TRACE so a failure names its case, and build new widgets per case so one case's answers
 * cannot carry into the next.
 */
#include <gtest/gtest.h>

#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "../QtTestApp.hpp"
#include "Velmora/Components/HintLabel.hpp"
#include "Velmora/Components/NoticeLabel.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/StatusLabel.hpp"

namespace velmora::app {
namespace {

// A long text in a narrow column takes several lines, and the column grows to show all of them.
TEST(WrappingTextTests, ALongTextGrowsItsColumnInsteadOfBeingCut) {
    // The shared application object has to exist before any widget is constructed.
    testing::application();
    const QString text = QStringLiteral(
        "Dieser Hinweis ist absichtlich so lang, dass er in einer schmalen Spalte auf mehrere Zeilen umbrechen "
        "muss, damit nichts davon abgeschnitten wird.");
    // Each case builds its widget already parented to the column, so the column deletes it when
    // the iteration ends.
    struct Case {
        const char* name;
        std::function<QWidget*(QWidget*)> make;
    };
    const Case cases[] = {
        {"HintLabel", [&](QWidget* parent) { return new HintLabel(text, "info.circle", Palette::accent(), parent); }},
        {"NoticeLabel", [&](QWidget* parent) { return new NoticeLabel(text, parent); }},
        {"StatusLabel",
         [&](QWidget* parent) {
             return new StatusLabel(StatusLabel::Toned{ostrakit::PresentationTone::positive, text}, parent);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget column;
        // The layout is parented to the column and owned by it.
        auto* layout = new QVBoxLayout(&column);
        QWidget* widget = c.make(&column);
        layout->addWidget(widget);
        // The stretch below takes the spare height, so the widget is not simply handed all 600
        // pixels and the last check measures what the layout actually reserves for it.
        layout->addStretch();
        ASSERT_TRUE(widget->hasHeightForWidth());
        // At 4000 pixels the whole text fits on one line, giving a single line's height to compare
        // against.
        const int oneLine = widget->heightForWidth(4000);
        const int narrow = widget->heightForWidth(200);
        // More than twice the one-line height means at least three lines at 200 pixels.
        EXPECT_GT(narrow, 2 * oneLine) << "a narrow width takes more lines";
        column.resize(200, 600);
        column.show();
        // activate lays the column out at once instead of waiting for the event loop, so the
        // geometry read next is current.
        layout->activate();
        // The widget's width is whatever the layout left after its margins, so the check uses that
        // width rather than 200.
        EXPECT_GE(widget->height(), widget->heightForWidth(widget->width())) << "the column makes room for every line";
    }
}

// A plain label keeps its answers for the widths it was asked about; every change that lays its text out
// differently gives the answer a fresh label with the same settings gives.
TEST(WrappingTextTests, APlainLabelsHeightFollowsEveryChangeOfItsText) {
    testing::application();
    const QString text = QStringLiteral(
        "Nötig, um die systemweiten Berechtigungen zu lesen. Nach dem Erteilen erkennt Velmora ihn von "
        "selbst.");
    // A font 1.6 times the default size lays the same text out taller, so this change must show up
    // in the answers.
    QFont larger;
    larger.setPointSizeF(larger.pointSizeF() * 1.6);
    struct Case {
        const char* name;
        std::function<void(QLabel&)> change;
    };
    const Case cases[] = {
        {"another text",
         [&](QLabel& label) { label.setText(text + QStringLiteral(" Und noch ein Satz dazu.")); }},
        {"a larger font", [&](QLabel& label) { label.setFont(larger); }},
        {"no wrapping", [](QLabel& label) { label.setWordWrap(false); }},
        {"a margin", [](QLabel& label) { label.setMargin(9); }},
        {"an indent", [](QLabel& label) { label.setIndent(40); }},
        {"contents margins", [](QLabel& label) { label.setContentsMargins(30, 7, 30, 7); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new label per case, so every change starts from the same text and settings.
        std::unique_ptr<QLabel> label(PlainText::label(text));
        label->setWordWrap(true);
        const int before = label->heightForWidth(180);
        // Asking at 180 and 600 before the change gives the label answers for both widths it will
        // be asked about again afterwards.
        EXPECT_EQ(label->heightForWidth(180), before) << "asked again";
        EXPECT_EQ(label->heightForWidth(600), label->heightForWidth(600));
        c.change(*label);
        // The fresh label copies every setting any case touches, so its answer is the height the
        // changed label must give if nothing from before the change survives.
        QLabel fresh;
        fresh.setTextFormat(Qt::PlainText);
        fresh.setText(label->text());
        fresh.setFont(label->font());
        fresh.setWordWrap(label->wordWrap());
        fresh.setMargin(label->margin());
        fresh.setIndent(label->indent());
        fresh.setContentsMargins(label->contentsMargins());
        // Both widths were asked before the change, so both are checked after it.
        for (const int width : {180, 600}) {
            EXPECT_EQ(label->heightForWidth(width), fresh.heightForWidth(width)) << "at width " << width;
        }
    }
}

}  // namespace
}  // namespace velmora::app
