#pragma once

#include <QProxyStyle>

namespace velmora::app {

// The desktop's style, except that the toolbar's overflow arrow and the search field's clear button are
// read from their image files only when first drawn. Every toolbar makes that button, hidden until the
// toolbar overflows, and every field with a clear button makes its icon, shown only once there is text;
// reading the first image loads the image-format plugins: a cost the main window should not pay while
// it opens. Installed on the application before any widget exists.
class DeferredIconStyle : public QProxyStyle {
    Q_OBJECT
  public:
    DeferredIconStyle();

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace velmora::app
