#pragma once

#include <QObject>

class QAction;

namespace velmora::app {

// The menu command "App entfernen …" (Ctrl+Backspace and Ctrl+Delete, the platform's Command-Delete).
// It knows no application: it is enabled only while the focused view of the active window publishes a
// removal action (RemoveAppPublisher), and choosing it runs that action once. Its state follows the
// keyboard focus and every publisher's announcement, never a timer.
class AppCommands : public QObject {
    Q_OBJECT
  public:
    explicit AppCommands(QObject* parent = nullptr);

    QAction* removeAppAction() const { return removeApp_; }

    // Reads the focused publisher again.
    void refresh();

  private:
    QAction* removeApp_;
};

}  // namespace velmora::app
