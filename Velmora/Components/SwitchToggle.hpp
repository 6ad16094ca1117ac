#pragma once

#include <QCheckBox>

namespace velmora::app {

// An on/off control drawn as a switch: a rounded track, filled with the accent colour while on, and a
// knob at its end. It carries no visible title; the row it stands in names what it switches, and its
// accessible name says it for assistive technologies. It is a check box in every other way (state,
// signals, keyboard), so it toggles with a click anywhere on it and with the space key. Assistive
// technology reads it where it is drawn and turns it as a click does.
class SwitchToggle : public QCheckBox {
    Q_OBJECT
  public:
    explicit SwitchToggle(const QString& accessibleName, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // While what it switches is being changed, the switch is drawn dimmed, reads as unavailable and
    // takes no turn, yet keeps the focus: a disabled widget would hand the focus on to the next control
    // and a screen reader would announce that control first.
    void setChanging(bool changing);
    bool isChanging() const { return changing_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void nextCheckState() override;

  private:
    bool changing_ = false;
};

}  // namespace velmora::app
