#pragma once

#include <functional>
#include <optional>

#include <QObject>

class QWidget;

namespace velmora::app {

// What a screen offers the "App entfernen …" command: running it starts the removal of the application
// the screen has selected. The command does not know the application; it only runs what the focused
// view offers.
struct RemoveAppAction {
    std::function<void()> perform;
};

// Tells the command that some publisher's answer may have changed.
class RemoveAppAnnouncer : public QObject {
    Q_OBJECT
  public:
    static RemoveAppAnnouncer& shared();

  signals:
    void changed();
};

// A view that offers the removal of its selected application while it, or a widget inside it, has the
// keyboard focus. The command asks the focused widget and its ancestors, nearest first; the first
// publisher found answers, even with no action.
class RemoveAppPublisher {
  public:
    virtual ~RemoveAppPublisher() = default;
    virtual std::optional<RemoveAppAction> removeSelectedApp() const = 0;

    // Publishers call this whenever their answer may have changed (selection, an open sheet, …), so the
    // command updates its enabled state without polling.
    static void publishedActionChanged();

    // The action the focused widget of the active window offers, if any.
    static std::optional<RemoveAppAction> focusedAction();
    // The same, starting at `widget` instead of the focused widget.
    static std::optional<RemoveAppAction> actionFor(const QWidget* widget);
};

}  // namespace velmora::app
