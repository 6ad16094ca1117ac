/*
 * Lays out items left to right in lines as wide as the given width. place() collects the size
 * hints of the non-empty items, narrows any item wider than the width to that width, and hands the
 * sizes to arrange(), which packs them into lines and centres each line's items vertically.
 * setGeometry() moves the items to those rectangles, shifted inside the margins, and
 * heightForWidth() measures the same placement, so both agree for a given width. The layout owns
 * its items and deletes them when it is destroyed.
 */
#include "Velmora/Components/FlowLayout.hpp"

#include <algorithm>

#include <QWidget>

namespace velmora::app {

FlowLayout::FlowLayout(int spacing, int lineSpacing, QWidget* parent)
    : QLayout(parent), lineSpacing_(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

// Takes the items one at a time until takeAt returns null, deleting each, because the layout owns
// them.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

// For example, sizes 50x20, 60x30 and 40x10 in width 120 with spacing 10 and line spacing 4 give
// (0,5,50,20) and (60,0,60,30) on the first line (60+60 is exactly 120, so it still fits), then
// (0,34,40,10) on the second line.
std::vector<QRect> FlowLayout::arrange(const std::vector<QSize>& sizes, int width, int spacing,
                                       int lineSpacing) {
    std::vector<QRect> arranged;
    arranged.reserve(sizes.size());
    std::size_t lineStart = 0;
    int x = 0;
    int top = 0;
    int lineHeight = 0;
    // Centres the finished line's items on the tallest of them, then starts the next line one line
    // height plus lineSpacing lower.
    const auto closeLine = [&] {
        for (std::size_t i = lineStart; i < arranged.size(); ++i) {
            arranged[i].moveTop(top + (lineHeight - arranged[i].height()) / 2);
        }
        top += lineHeight + lineSpacing;
        lineStart = arranged.size();
        x = 0;
        lineHeight = 0;
    };
    for (const QSize& size : sizes) {
        // An item never gets more than the whole width; a width of zero or less counts as 1.
        const int itemWidth = std::min(size.width(), std::max(1, width));
        // The x > 0 test means the first item of a line is always placed there, even when it is
        // too wide.
        if (x > 0 && x + spacing + itemWidth > width) {
            closeLine();
        }
        const int left = x > 0 ? x + spacing : 0;
        arranged.emplace_back(left, top, itemWidth, size.height());
        x = left + itemWidth;
        lineHeight = std::max(lineHeight, size.height());
    }
    // Closes the last line so it is centred too. The lineSpacing this adds below it does not
    // count, since height() reads only the rectangles.
    if (lineStart < arranged.size()) {
        closeLine();
    }
    return arranged;
}

QSize FlowLayout::oneLine(const std::vector<QSize>& sizes, int spacing) {
    int width = 0;
    int height = 0;
    for (const QSize& size : sizes) {
        width += (width > 0 ? spacing : 0) + size.width();
        height = std::max(height, size.height());
    }
    return {width, height};
}

int FlowLayout::height(const std::vector<QRect>& arranged) {
    int bottom = 0;
    for (const QRect& rect : arranged) {
        // QRect::bottom() is top + height - 1, so the + 1 gives the height itself. No rectangles
        // give 0.
        bottom = std::max(bottom, rect.bottom() + 1);
    }
    return bottom;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) {
        return nullptr;
    }
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

std::vector<std::pair<QLayoutItem*, QRect>> FlowLayout::place(int width) const {
    std::vector<QLayoutItem*> shown;
    std::vector<QSize> sizes;
    for (QLayoutItem* item : items_) {
        // Hidden or empty items get no place, so the sizes and shown vectors stay index-aligned
        // with the rectangles.
        if (item->isEmpty()) {
            continue;
        }
        QSize size = item->sizeHint();
        // Too wide for any line: it gets a line of its own and grows downwards.
        if (size.width() > width) {
            size = {width, item->hasHeightForWidth() ? item->heightForWidth(width) : size.height()};
        }
        shown.push_back(item);
        sizes.push_back(size);
    }
    const auto rects = arrange(sizes, width, spacing(), lineSpacing_);
    std::vector<std::pair<QLayoutItem*, QRect>> placed;
    placed.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        placed.emplace_back(shown[i], rects[i]);
    }
    return placed;
}

int FlowLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    int bottom = 0;
    // Places the items at the width left after the margins, then adds the top and bottom margins
    // to the lowest bottom edge.
    for (const auto& [item, rect] : place(width - margins.left() - margins.right())) {
        bottom = std::max(bottom, rect.bottom() + 1);
    }
    return bottom + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const {
    std::vector<QSize> sizes;
    for (QLayoutItem* item : items_) {
        if (!item->isEmpty()) {
            sizes.push_back(item->sizeHint());
        }
    }
    const QMargins margins = contentsMargins();
    return oneLine(sizes, spacing()) +
           QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem* item : items_) {
        if (!item->isEmpty()) {
            // expandedTo keeps the largest width and the largest height of the minimums, even when
            // they come from different items.
            size = size.expandedTo(item->minimumSize());
        }
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    for (const auto& [item, placed] : place(area.width())) {
        item->setGeometry(placed.translated(area.topLeft()));
    }
}

}  // namespace velmora::app
