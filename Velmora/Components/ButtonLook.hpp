#pragma once

class QPushButton;

namespace velmora::app {

// The two looks a push button takes beside the style's own: a link (no bezel, the accent colour, the
// pointing hand) and a destructive action (its title in red). Both colour only the enabled states: a
// disabled button looks like every other disabled button, so that it never seems ready to be pressed.
struct ButtonLook {
    static void link(QPushButton* button);
    static void destructive(QPushButton* button);
};

}  // namespace velmora::app
