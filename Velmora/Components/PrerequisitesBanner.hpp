#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

namespace velmora::app {

// The warning panel at the top of the overview when a prerequisite is missing: heading, the given
// explanation, and the buttons that lead to the fix. Holds no state of its own and knows nothing of
// the prerequisites; its owner decides the text and whether the full-disk-access button is offered.
class PrerequisitesBanner : public QFrame {
    Q_OBJECT
  public:
    explicit PrerequisitesBanner(QWidget* parent = nullptr);

    // `offersFullDiskAccess`: whether the "Festplattenvollzugriff öffnen …" button is shown.
    void setContent(const QString& text, bool offersFullDiskAccess);
    QString text() const;

  signals:
    void openFullDiskAccessRequested();
    void showSetupRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* texts_;
    QLabel* text_;
    QPushButton* fullDiskAccess_;
    QPushButton* setup_;
};

}  // namespace velmora::app
