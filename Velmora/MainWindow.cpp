/*
 * Sets up the main window's title and a starting size of 960 by 640.
 */
#include "Velmora/MainWindow.hpp"

namespace velmora::app {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Velmora"));
    resize(960, 640);
}

}  // namespace velmora::app
