#pragma once

#include <functional>

#include <QToolButton>

class QAction;
class QMenu;

namespace velmora::app {

// The toolbar menu "Filter" of a filtered list: the caller's filter controls, a separator, and
// "Filter zurücksetzen" last, enabled only while a filter is in force. Its symbol is filled while a
// filter is in force, the only sign of it on the closed menu. It keeps no filter state of its own.
class FilterMenu : public QToolButton {
    Q_OBJECT
  public:
    FilterMenu(const QString& help, QWidget* parent = nullptr);

    // Fills the menu anew: `content` adds the caller's controls, then the reset item follows.
    void setContent(const std::function<void(QMenu*)>& content);
    void setActive(bool active);
    bool isActive() const { return active_; }
    QAction* resetAction() const { return reset_; }
    // A control of the caller's by the key it keeps in its data; null when there is none.
    QAction* action(const QString& key) const;

  signals:
    void resetRequested();

  private:
    QMenu* menu_;
    QAction* reset_ = nullptr;
    bool active_ = false;
};

}  // namespace velmora::app
