#pragma once

#include <QLabel>
#include <QString>

namespace velmora::app {

// A fixed title over a group of lines (the tray panel's "Velmora", "Letzte Änderungen"): drawn as a
// plain label, met by a reader as a heading, so it can jump between the groups by their titles.
class HeadingLabel : public QLabel {
    Q_OBJECT
  public:
    explicit HeadingLabel(const QString& text, QWidget* parent = nullptr);
};

}  // namespace velmora::app
