#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "Ostrakit/Monitoring/MonitoringState.hpp"

namespace ostrakit {
struct PresentationSnapshot;
}

namespace velmora::app {

// What the main window's screens read of the running application: the mirrored monitoring state, the
// presentation snapshot built from it, the error of a history store that could not be opened, and the
// way to ask the engine for a scan. Screens read only this; the object graph behind it fills it in on
// the GUI thread. Each field has its own signal, sent only on a change.
class AppModel : public QObject {
    Q_OBJECT
  public:
    explicit AppModel(QObject* parent = nullptr);

    const ostrakit::MonitoringState& monitoring() const { return monitoring_; }
    void setMonitoring(ostrakit::MonitoringState state);

    // Absent until the first snapshot's presentation has been built.
    const std::shared_ptr<const ostrakit::PresentationSnapshot>& presentation() const {
        return presentation_;
    }
    void setPresentation(std::shared_ptr<const ostrakit::PresentationSnapshot> presentation);

    const std::optional<QString>& storeError() const { return storeError_; }
    void setStoreError(std::optional<QString> error);

    // The engine's manual scan; unset when there is no engine (no history store could be opened).
    void setScanRequest(std::function<void()> request) { scanRequest_ = std::move(request); }
    bool hasEngine() const { return static_cast<bool>(scanRequest_); }
    // Asks for a scan and returns at once; nothing without an engine.
    void scanNow() const;

  signals:
    void monitoringChanged();
    void presentationChanged();
    void storeErrorChanged();

  private:
    ostrakit::MonitoringState monitoring_;
    std::shared_ptr<const ostrakit::PresentationSnapshot> presentation_;
    std::optional<QString> storeError_;
    std::function<void()> scanRequest_;
};

}  // namespace velmora::app
