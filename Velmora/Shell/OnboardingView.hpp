#pragma once

#include <memory>

#include <QDialog>

#include "Velmora/Shell/SetupRowLayout.hpp"

namespace ostrakit {
class OnboardingModel;
struct MonitoringState;
}  // namespace ostrakit

class QImage;
class QPushButton;

namespace velmora::app {

class AppModel;
class PrerequisitesModel;
class SetupChecklistView;

// The first-run setup as a sheet over the main window: a welcome, the numbered setup list with a fifth
// row for the first scan, and "Später" or "Fertig". Shown while the onboarding model says so; Escape is
// "Später", Return "Fertig".
class OnboardingView : public QDialog {
    Q_OBJECT
  public:
    OnboardingView(AppModel* appModel, PrerequisitesModel* prerequisites, ostrakit::OnboardingModel* onboarding,
                   QWidget* parent = nullptr);

    static SetupRowLayout::Status baselineStatus(const ostrakit::MonitoringState& monitoring);

    // Opens the sheet while the model presents it and closes it when the model no longer does; the
    // embedding window calls it whenever the model's presentation changes. The sheet is laid out at
    // once, drawn off screen a strip at a time in the next turns of the event loop and opened in the
    // turn after (if the model still presents it then).
    void followPresentation();

    SetupChecklistView* checklist() const { return checklist_; }
    SetupRowLayout* baselineRow() const { return baselineRow_; }

    void accept() override;
    void reject() override;

  private:
    // Draws the strip of the sheet from `top` down into `strip`, then the next strip in the next turn;
    // after the last one the sheet opens.
    void drawAheadFrom(int top, std::shared_ptr<QImage> strip);

    AppModel* appModel_;
    ostrakit::OnboardingModel* onboarding_;
    SetupChecklistView* checklist_ = nullptr;
    SetupRowLayout* baselineRow_ = nullptr;
    bool opening_ = false;
};

}  // namespace velmora::app
