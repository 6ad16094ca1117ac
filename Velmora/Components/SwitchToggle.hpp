#pragma once

#include <QCheckBox>

namespace velmora::app {

// An on/off control drawn as a switch: a rounded track, filled with the accent colour while on, and a
// knob at its end. It carries no visible title; the row it stands in names what it switches, and its
// accessible name says it for assistive technologies. It is a check box in every other way (state,
// signals, keyboard), so it toggles with a click anywhere on it and with the space key.
class SwitchToggle : public QCheckBox {
    Q_OBJECT
  public:
    explicit SwitchToggle(const QString& accessibleName, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
};

}  // namespace velmora::app
