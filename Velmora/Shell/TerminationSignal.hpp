#pragma once

#include <QObject>
#include <QSocketNotifier>

namespace velmora::app {

// Turns SIGTERM and SIGINT into an orderly quit of the event loop: the polite quit request another
// program (or the workspace's terminate) sends us. The handler only writes to a pipe; the quit itself
// happens on the GUI thread.
class TerminationSignal : public QObject {
    Q_OBJECT
  public:
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;

  signals:
    void received();

  private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace velmora::app
