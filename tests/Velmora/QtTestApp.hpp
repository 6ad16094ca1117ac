#pragma once

#include <QApplication>

namespace velmora::app::testing {

// The one QApplication of the test program, offscreen, with German as the default locale and a fixed
// font, so texts and sizes do not depend on the host.
QApplication& application();

}  // namespace velmora::app::testing
