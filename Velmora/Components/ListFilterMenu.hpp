#pragma once

#include "Ostrakit/Presentation/InventoryFilter.hpp"
#include "Velmora/Components/FilterMenu.hpp"
#include "Velmora/Navigation/MainSection.hpp"

namespace velmora::app {

class MainWindowModel;

// The filter menu of the permissions and autostart lists, bound to the section's list filter in the
// window's model: "Zustand" (all, allowed or enabled, denied or disabled), "Bereich" (all, user,
// system) and the switch "Nur auffällige". Reset stores the default filter. Its items' keys (see
// `action`): "state:<raw value>", "scope:<raw value>", "onlyFlagged".
class ListFilterMenu : public FilterMenu {
    Q_OBJECT
  public:
    ListFilterMenu(MainWindowModel* window, MainSection section, ostrakit::FilterContext context,
                   QWidget* parent = nullptr);

  private:
    void follow();

    MainWindowModel* window_;
    MainSection section_;
    ostrakit::FilterContext context_;
};

}  // namespace velmora::app
