#pragma once

#include <optional>

#include "Ostrakit/Presentation/SetupChecklist.hpp"
#include "Velmora/Shell/SetupRowLayout.hpp"

class QPushButton;

namespace velmora::app {

class PrerequisitesModel;
class SwitchToggle;

// One prerequisite in the setup list: its texts and status from the checklist item, the login-item
// switch in its row, and the button for the item's action. Every input goes to the model.
class SetupStepRow : public SetupRowLayout {
    Q_OBJECT
  public:
    SetupStepRow(ostrakit::SetupStep step, std::optional<int> number, PrerequisitesModel* model,
                 QWidget* parent = nullptr);

    ostrakit::SetupStep step() const { return step_; }
    void setItem(const ostrakit::SetupChecklist::Item& item);

    static QString title(ostrakit::SetupStep step);
    static QString buttonTitle(const ostrakit::SetupChecklist::Action& action);

  private:
    ostrakit::SetupStep step_;
    PrerequisitesModel* model_;
    std::optional<ostrakit::SetupChecklist::Action> action_;
    SwitchToggle* toggle_ = nullptr;
    QPushButton* button_ = nullptr;
};

}  // namespace velmora::app
