#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include <QObject>

#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Platform/SystemRoot.hpp"

namespace ostrakit {
class ScanCoordinator;
struct RiskEvaluator;
}  // namespace ostrakit

namespace velmora::app {

class AppModel;

// Scans the system root with the standard sources and rules, and hands each result to the app model as
// a monitoring state and its presentation snapshot. It stands in for the monitoring engine until the
// application's object graph wires that in; there is no history, so the overview shows no changes.
// Both the scan and the presentation are built on a thread of their own; the GUI thread never waits.
class ShellScanner : public QObject {
    Q_OBJECT
  public:
    ShellScanner(std::shared_ptr<const velmora::platform::SystemRoot> root, AppModel* appModel,
                 QObject* parent = nullptr);
    ~ShellScanner() override;

    // Starts a scan unless one runs; returns at once.
    void scanNow();
    bool isScanning() const { return scanning_; }

  signals:
    // The presentation of a scan has reached the app model.
    void scanFinished();

  private:
    std::shared_ptr<const velmora::platform::SystemRoot> root_;
    AppModel* appModel_;
    std::shared_ptr<const ostrakit::ScanCoordinator> coordinator_;
    std::shared_ptr<const ostrakit::RiskEvaluator> evaluator_;
    std::shared_ptr<const ostrakit::Snapshot> previous_;
    bool scanning_ = false;
    std::jthread worker_;
};

}  // namespace velmora::app
