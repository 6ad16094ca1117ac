#pragma once

#include <QObject>

class QDialog;

namespace velmora::app {

// Keeps a sheet inside the window it belongs to: it hangs from the window's top edge, centred, and is
// never taller than the window, whose size it follows. Within that height the sheet takes what its
// content asks for, so the parts of it that may shrink (a list) give way before the sheet runs past the
// window's edge. A sheet without a parent window is left as it is.
class SheetFit : public QObject {
    Q_OBJECT
  public:
    // Fits `sheet` from its first showing on; the fit lives as long as the sheet.
    static SheetFit* attach(QDialog* sheet);

    // Fits the sheet now, after its content changed.
    void fit();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit SheetFit(QDialog* sheet);

    QDialog* sheet_;
};

}  // namespace velmora::app
