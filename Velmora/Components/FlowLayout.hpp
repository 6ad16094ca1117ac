#pragma once

#include <vector>

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

namespace velmora::app {

// Items side by side from the left, each at the size it asks for, in as many lines as the width needs:
// an item that has no room left in a line starts the next one, and one wider than a whole line gets the
// line's width and the height it asks for at that width. Items of a line are centred on its middle.
// Asks for the width of all items in one line and for no more than the widest item.
class FlowLayout : public QLayout {
  public:
    FlowLayout(int spacing, int lineSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // Where items of the given sizes stand in a line `width` wide, from its top-left corner.
    static std::vector<QRect> arrange(const std::vector<QSize>& sizes, int width, int spacing,
                                      int lineSpacing);
    // The size of items side by side in one line.
    static QSize oneLine(const std::vector<QSize>& sizes, int spacing);
    // The height of arranged items.
    static int height(const std::vector<QRect>& arranged);

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

  private:
    // The shown items and their rectangles in a line `width` wide, from its top-left corner.
    std::vector<std::pair<QLayoutItem*, QRect>> place(int width) const;

    QList<QLayoutItem*> items_;
    int lineSpacing_;
};

}  // namespace velmora::app
