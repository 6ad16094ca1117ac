#pragma once

#include <QWidget>

namespace velmora::app {

// A list column beside a detail column, parted by a divider the user can drag. The list column stays
// between 240 and 420 points wide, starting at 300, the width it asks for; the detail column is at least
// 320 points wide and takes whatever is left. Both fill the height.
class ListDetailSplit : public QWidget {
    Q_OBJECT
  public:
    static constexpr int listMinimumWidth = 240;
    static constexpr int listIdealWidth = 300;
    static constexpr int listMaximumWidth = 420;
    static constexpr int detailMinimumWidth = 320;

    // Takes both views over.
    ListDetailSplit(QWidget* list, QWidget* detail, QWidget* parent = nullptr);

    QWidget* list() const { return list_; }
    QWidget* detail() const { return detail_; }
    // Puts another view into the detail column; the previous one is deleted.
    void setDetail(QWidget* detail);

    // The columns the views sit in.
    QWidget* listColumn() const { return listColumn_; }
    QWidget* detailColumn() const { return detailColumn_; }

  private:
    QWidget* list_;
    QWidget* detail_;
    QWidget* listColumn_;
    QWidget* detailColumn_;
};

}  // namespace velmora::app
