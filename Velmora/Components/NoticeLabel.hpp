#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace velmora::app {

// One warning line: an orange triangle and the text as given, wrapped over as many lines as it needs.
class NoticeLabel : public QWidget {
    Q_OBJECT
  public:
    explicit NoticeLabel(const QString& text, QWidget* parent = nullptr);
    QString text() const;

  private:
    QLabel* text_;
};

}  // namespace velmora::app
