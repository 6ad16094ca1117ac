#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Velmora/LaunchOptions.hpp"
#include "Velmora/MainWindow.hpp"

int main(int argc, char* argv[]) {
    std::vector<std::string> arguments(argv, argv + argc);
    std::string error;
    const auto options =
        velmora::app::LaunchOptions::parse(arguments, std::getenv("VELMORA_SYSTEM_ROOT"), error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationDomain(QStringLiteral("quenlid.de"));

    velmora::app::MainWindow window;
    window.show();
    return QApplication::exec();
}
