#pragma once

#include <QProxyStyle>

namespace velmora::app {

// The desktop's style, except that the toolbar's overflow arrow and the search field's clear button are
// read from their image files only when first drawn. Every toolbar makes that button, hidden until the
// toolbar overflows, and every field with a clear button makes its icon, shown only once there is text;
// reading the first image loads the image-format plugins: a cost the main window should not pay while
// it opens. Its scroll bars lie over the content and show while it scrolls, as on the Mac; a bar that is
// always there is drawn in dozens of fills, each handed to Qt's fill thread, at every paint. Installed on
// the application before any widget exists.
class AppStyle : public QProxyStyle {
    Q_OBJECT
  public:
    AppStyle();

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

}  // namespace velmora::app
