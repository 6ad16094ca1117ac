#pragma once

#include <QWidget>

class QPushButton;

namespace velmora::app {

class PrerequisitesModel;
class SetupChecklistView;

// The settings window: the setup list without numbers, where steps left open during the onboarding are
// caught up on, and a button that checks everything again. Reads the prerequisites each time it comes on
// screen, leaving the helper row as it is.
class SettingsView : public QWidget {
    Q_OBJECT
  public:
    explicit SettingsView(PrerequisitesModel* prerequisites, QWidget* parent = nullptr);

    SetupChecklistView* checklist() const { return checklist_; }
    QPushButton* recheckButton() const { return recheck_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void refresh();

    PrerequisitesModel* prerequisites_;
    SetupChecklistView* checklist_ = nullptr;
    QPushButton* recheck_ = nullptr;
};

}  // namespace velmora::app
