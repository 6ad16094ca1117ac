#include <gtest/gtest.h>

#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "../QtTestApp.hpp"
#include "Velmora/Components/HintLabel.hpp"
#include "Velmora/Components/NoticeLabel.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/StatusLabel.hpp"

namespace velmora::app {
namespace {

// A long text in a narrow column takes several lines, and the column grows to show all of them.
TEST(WrappingTextTests, ALongTextGrowsItsColumnInsteadOfBeingCut) {
    testing::application();
    const QString text = QStringLiteral(
        "Dieser Hinweis ist absichtlich so lang, dass er in einer schmalen Spalte auf mehrere Zeilen umbrechen "
        "muss, damit nichts davon abgeschnitten wird.");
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
        auto* layout = new QVBoxLayout(&column);
        QWidget* widget = c.make(&column);
        layout->addWidget(widget);
        layout->addStretch();
        ASSERT_TRUE(widget->hasHeightForWidth());
        const int oneLine = widget->heightForWidth(4000);
        const int narrow = widget->heightForWidth(200);
        EXPECT_GT(narrow, 2 * oneLine) << "a narrow width takes more lines";
        column.resize(200, 600);
        column.show();
        layout->activate();
        EXPECT_GE(widget->height(), widget->heightForWidth(widget->width())) << "the column makes room for every line";
    }
}

}  // namespace
}  // namespace velmora::app
