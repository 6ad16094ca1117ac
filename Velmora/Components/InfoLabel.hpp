#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace velmora::app {

// One neutral hint: the information symbol before the text, both dimmed, in the surrounding font.
class InfoLabel : public QWidget {
    Q_OBJECT
  public:
    explicit InfoLabel(const QString& text, QWidget* parent = nullptr);
    QString text() const;

  private:
    QLabel* text_;
};

}  // namespace velmora::app
