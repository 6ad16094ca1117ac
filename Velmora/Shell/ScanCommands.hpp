#pragma once

#include <QObject>

class QAction;

namespace velmora::app {

class AppModel;

// The menu command "Jetzt scannen" (Ctrl+R, the platform's Command-R): asks the engine for a scan
// without waiting for it, and is disabled while a scan runs. Without an engine it stays enabled and
// does nothing.
class ScanCommands : public QObject {
    Q_OBJECT
  public:
    explicit ScanCommands(AppModel& appModel, QObject* parent = nullptr);

    QAction* scanAction() const { return scan_; }

  private:
    void refresh();

    AppModel& appModel_;
    QAction* scan_;
};

}  // namespace velmora::app
