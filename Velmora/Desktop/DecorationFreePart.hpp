#pragma once

#include <QWidget>

#include "Velmora/Desktop/DecorationFreeAccessible.hpp"

namespace velmora::app {

// A part of a screen whose symbols only picture the texts beside them (an app's picture before its
// name, a tone symbol before a value): a reader meets the texts and controls in it, no image.
class DecorationFreePart final : public QWidget {
  public:
    explicit DecorationFreePart(QWidget* parent = nullptr) : QWidget(parent) {
        DecorationFreeAccessible::install<DecorationFreePart, QAccessible::Client>();
    }
};

}  // namespace velmora::app
