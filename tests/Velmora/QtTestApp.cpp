/*
 * Creates, on first call, the one QApplication all the tests share, with a German default locale,
 * a fixed font and the app's accessibility hooks installed, and returns that same instance on
 * every later call.
 */
#include "QtTestApp.hpp"

#include <QFont>
#include <QLocale>

#include "Velmora/Desktop/ApplicationAccessibility.hpp"
#include "Velmora/Desktop/ScrollAreaAccessibility.hpp"

namespace velmora::app::testing {

QApplication& application() {
    // argc and argv are static because QApplication keeps referring to them for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "VelmoraTests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        auto* app = new QApplication(argc, argv);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        // As the app sets it up.
        ScrollAreaAccessibility::install();
        ApplicationAccessibility::install();
        return app;
    }();
    return *instance;
}

}  // namespace velmora::app::testing
