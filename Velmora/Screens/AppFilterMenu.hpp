#pragma once

#include "Velmora/Components/FilterMenu.hpp"

namespace velmora::app {

class MainWindowModel;

// The filter and sort menu of the installed-apps list, bound to the window's app filter: "Sortieren
// nach" (name, size, last use), "Herkunft", "Architektur" and the switch "Nur auffällige". Every choice
// is written at once; the reset keeps the sort. The sort alone never makes the menu active. Its items'
// keys (see `action`): "sort:<raw value>", "origin:<raw value>", "architecture:<raw value>", "onlyFlagged".
class AppFilterMenu : public FilterMenu {
    Q_OBJECT
  public:
    explicit AppFilterMenu(MainWindowModel* window, QWidget* parent = nullptr);

  private:
    void follow();

    MainWindowModel* window_;
};

}  // namespace velmora::app
