#pragma once

#include <vector>

#include <QString>
#include <QStringList>
#include <QWidget>

namespace velmora::app {

class ElidingLabel;

// Short warnings within a screen, in list order, each an orange triangle before a dimmed text in the
// callout font. A notice longer than three lines ends in an ellipsis there; its whole text is the
// tooltip. Two notices with the same text are both shown. Without notices the list is empty.
class NoticeList : public QWidget {
    Q_OBJECT
  public:
    static constexpr int maximumLines = 3;

    explicit NoticeList(const QStringList& notices = {}, QWidget* parent = nullptr);

    void setNotices(const QStringList& notices);
    const QStringList& notices() const { return notices_; }
    // The text of each shown notice, in order.
    QList<ElidingLabel*> texts() const;

  private:
    QStringList notices_;
};

}  // namespace velmora::app
