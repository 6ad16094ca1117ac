#pragma once

#include <QTimer>
#include <QWidget>

namespace velmora::app {

// A small indeterminate spinner; it turns only while it is visible.
class BusyIndicator : public QWidget {
    Q_OBJECT
  public:
    explicit BusyIndicator(int size = 16, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(size_, size_); }
    bool isSpinning() const { return timer_.isActive(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    int size_;
    int angle_ = 0;
    QTimer timer_;
};

}  // namespace velmora::app
