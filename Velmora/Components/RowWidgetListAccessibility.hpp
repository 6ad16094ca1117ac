#pragma once

class QAbstractItemView;

namespace velmora::app {

// The accessible nodes of an item view whose rows are widgets placed with `setIndexWidget`. Qt's node of
// an item view offers each row as a cell made of the model's texts and never reaches the widgets that
// stand in the rows, nor the buttons inside them. A view enabled here is read as a scroll area is: its
// viewport and the scroll bars that are shown; the viewport is the list, and its items are the rows'
// widgets in the model's order (the rows whose widget has been made). Enable a view right after making it,
// before it is shown.
struct RowWidgetListAccessibility {
    static void enable(QAbstractItemView* view);
};

}  // namespace velmora::app
