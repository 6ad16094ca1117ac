#pragma once

#include <array>

#include <QFrame>
#include <QPointer>

class QTimer;
class QVBoxLayout;

namespace velmora::app {

class PrerequisitesModel;
class SetupStepRow;
class StatusLabel;

// The four prerequisites as one grouped list, optionally numbered, with the embedding window's own
// content after the rows and the model's error message below them. While shown it watches full disk
// access, and it reads the prerequisites again whenever the application becomes active, which is how it
// notices what the user changed in the system settings.
class SetupChecklistView : public QFrame {
    Q_OBJECT
  public:
    // `trailing` (may be null) is placed inside the list after the fourth row and taken over.
    SetupChecklistView(PrerequisitesModel* model, bool numbered, QWidget* trailing = nullptr,
                       QWidget* parent = nullptr);

    SetupStepRow* row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
    // The model's error message, as a critical status; hidden while there is none.
    StatusLabel* footer() const { return footer_; }
    bool isWatchingFullDiskAccess() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void refresh();

    PrerequisitesModel* model_;
    std::array<SetupStepRow*, 4> rows_{};
    StatusLabel* footer_ = nullptr;
    QPointer<QTimer> watch_;
};

}  // namespace velmora::app
