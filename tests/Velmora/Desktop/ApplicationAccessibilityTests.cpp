#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "../QtTestApp.hpp"
#include "../WaitFor.hpp"

namespace velmora::app {
namespace {

// The application node is what a screen reader announces first: its name, and no host path.
TEST(ApplicationAccessibilityTests, TheApplicationIsNamedWithoutTheProgramsPath) {
    testing::application();
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->role(), QAccessible::Application);
    EXPECT_EQ(application->text(QAccessible::Name), QCoreApplication::applicationName());
    const QString description = application->text(QAccessible::Description);
    EXPECT_FALSE(description.contains(QCoreApplication::applicationFilePath())) << description.toStdString();
    EXPECT_TRUE(description.isEmpty()) << description.toStdString();
}

// A window made of a plain widget is a window while it is one, and a part of its new window once placed
// inside another.
TEST(ApplicationAccessibilityTests, APlainWidgetIsAWindowWhileItIsOne) {
    testing::application();
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Einstellungen"));
    window->show();
    ASSERT_TRUE(testing::waitFor([&] { return window->isVisible(); }));
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(window.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::Window);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Einstellungen"));
    EXPECT_EQ(node->parent()->role(), QAccessible::Application);

    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    layout->addWidget(window.release());
    EXPECT_EQ(node->role(), QAccessible::Client);
    EXPECT_EQ(node->parent()->object(), &host);
}

}  // namespace
}  // namespace velmora::app
