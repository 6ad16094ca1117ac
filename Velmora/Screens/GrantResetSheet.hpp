#pragma once

#include <functional>

#include "Ostrakit/Actions/ActionConfirmation.hpp"

class QDialog;
class QWidget;

namespace velmora::app {

// The sheet that asks before a grant is reset: symbol, title, message and note, then "Abbrechen" (the
// default button, focused, also on Escape) and the confirm button, which has no shortcut and must be
// clicked. `closed` runs once after the sheet has closed, with whether it was confirmed.
struct GrantResetSheet {
    static QDialog* open(const ostrakit::ActionConfirmation& confirmation, QWidget* parent,
                         std::function<void(bool confirmed)> closed);
};

}  // namespace velmora::app
