#pragma once

#include <QMainWindow>

namespace velmora::app {

// The app's main window; the sections move in as the screens are built.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace velmora::app
