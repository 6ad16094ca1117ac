#pragma once

class QLayout;
class QScrollArea;
class QWidget;

namespace velmora::app {

// How a screen gives up a widget tree it replaces. The tree is hidden first, while it is whole, so the
// keyboard focus leaves it then and nothing in it is announced to assistive technologies from inside
// its own destruction; it is taken out of its parent, so no list of children, layout or scroll area
// hands it out any more; and it is deleted from the event loop, never under a handler or a query that
// may still be using it.
struct WidgetDisposal {
    // Null is allowed.
    static void discard(QWidget* widget);
    // Discards every widget of the layout and removes its items.
    static void clear(QLayout* layout);
    // Puts `content` into the scroll area in place of the widget it shows, which is discarded.
    static void replaceContent(QScrollArea* area, QWidget* content);
};

}  // namespace velmora::app
