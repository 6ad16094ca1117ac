#include <gtest/gtest.h>

#include <QPushButton>

#include <functional>
#include <memory>

#include "../DrawnColours.hpp"
#include "../QtTestApp.hpp"
#include "Velmora/Components/ButtonLook.hpp"
#include "Velmora/Components/ConfirmationButtonRow.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Screens/HistoryRows.hpp"

namespace velmora::app {
namespace {

using testing::DrawnColours;

// Links and destructive buttons draw their titles in their colour while they can be pressed, and like
// any other disabled button once they cannot: a red title on a dead button promises what it will not do.
TEST(ButtonLookTests, LinksAndDestructiveButtonsAreColouredOnlyWhileEnabled) {
    testing::application();
    struct Case {
        const char* name;
        // Makes the widget holding the button and hands out the button.
        std::function<std::unique_ptr<QWidget>(QPushButton*&)> make;
        QColor colour;
    };
    const Case cases[] = {
        {"confirmation row, destructive",
         [](QPushButton*& button) {
             auto row = std::make_unique<ConfirmationButtonRow>(
                 QStringLiteral("Abbrechen"),
                 ConfirmationButtonRow::Confirm{QStringLiteral("In den Papierkorb legen"), true, true, [] {}}, [] {});
             button = row->confirmButton();
             return std::unique_ptr<QWidget>(std::move(row));
         },
         Palette::red()},
        {"load more",
         [](QPushButton*& button) {
             auto row = std::make_unique<LoadMoreRow>(false, [] {});
             button = row->findChild<QPushButton*>(QStringLiteral("loadMoreButton"));
             return std::unique_ptr<QWidget>(std::move(row));
         },
         Palette::accent()},
        {"link",
         [](QPushButton*& button) {
             auto plain = std::make_unique<QPushButton>(QStringLiteral("Softwareupdate öffnen"));
             ButtonLook::link(plain.get());
             button = plain.get();
             return std::unique_ptr<QWidget>(std::move(plain));
         },
         Palette::accent()},
        {"destructive",
         [](QPushButton*& button) {
             auto plain = std::make_unique<QPushButton>(QStringLiteral("Entfernen …"));
             ButtonLook::destructive(plain.get());
             button = plain.get();
             return std::unique_ptr<QWidget>(std::move(plain));
         },
         Palette::red()},
    };
    QPushButton reference(QStringLiteral("In den Papierkorb legen"));
    reference.setEnabled(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPushButton* button = nullptr;
        const auto holder = c.make(button);
        ASSERT_NE(button, nullptr);
        holder->resize(holder->sizeHint().expandedTo(QSize(300, 30)));
        holder->show();
        ASSERT_TRUE(button->isEnabled());
        EXPECT_TRUE(DrawnColours::shows(DrawnColours::of(*button), c.colour));
        EXPECT_TRUE(button->cursor().shape() == Qt::PointingHandCursor || c.colour == Palette::red());

        button->setEnabled(false);
        EXPECT_FALSE(DrawnColours::shows(DrawnColours::of(*button), c.colour, 60));
        // The title a push button draws while disabled is the one every disabled button draws.
        EXPECT_EQ(button->palette().color(QPalette::Disabled, QPalette::ButtonText),
                  reference.palette().color(QPalette::Disabled, QPalette::ButtonText));
    }
}

}  // namespace
}  // namespace velmora::app
