#pragma once

#include <optional>

#include <QString>
#include <QWidget>

#include "Velmora/Components/StatusLabel.hpp"

#include "Ostrakit/Presentation/PresentationTone.hpp"

class QHBoxLayout;
class QLabel;

namespace velmora::app {

class BusyIndicator;
class SymbolLabel;

// One row of the setup list: an optional number badge, the title, a wrapping explanation and the status
// line, then the controls at the top right. Knows no model; the setup rows and the onboarding's
// first-scan row fill it.
class SetupRowLayout : public QWidget {
    Q_OBJECT
  public:
    // A toned text, or a text beside a spinner.
    using Status = StatusLabel::Status;

    SetupRowLayout(std::optional<int> number, const QString& title, const QString& explanation,
                   QWidget* parent = nullptr);

    void setStatus(const Status& status);
    const Status& status() const { return status_; }
    // Controls go here, in the order added, at the right edge.
    void addControl(QWidget* control);
    // Keeps `width` points for the controls even while fewer or none are shown, so the texts beside them
    // keep their width and their lines.
    void reserveControlsWidth(int width);

    static constexpr int controlSpacing = 8;

  private:
    void updateAccessibleName();

    QString title_;
    QString explanation_;
    Status status_;
    QWidget* texts_ = nullptr;
    StatusLabel* statusLabel_ = nullptr;
    QWidget* controlsArea_ = nullptr;
    QHBoxLayout* controls_ = nullptr;
};

}  // namespace velmora::app
