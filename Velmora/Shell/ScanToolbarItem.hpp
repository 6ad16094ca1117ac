#pragma once

#include <QWidget>

class QToolButton;

namespace velmora::app {

class AppModel;
class BusyIndicator;

// The toolbar's scan control: the button "Jetzt scannen", or a small spinner while a scan runs. The
// button only asks the engine; it never waits for the scan.
class ScanToolbarItem : public QWidget {
    Q_OBJECT
  public:
    explicit ScanToolbarItem(AppModel* appModel, QWidget* parent = nullptr);

    QToolButton* button() const { return button_; }
    BusyIndicator* progress() const { return progress_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  private:
    void refresh();

    AppModel* appModel_;
    QToolButton* button_;
    BusyIndicator* progress_;
};

}  // namespace velmora::app
