#pragma once

#include "Velmora/Components/ElidingLabel.hpp"

namespace velmora::app {

// A file-system path as the caller passes it, in at most two lines; a longer one loses its middle, so
// its start and its end stay readable. Focusable, and copying it yields the whole path.
class PathText : public ElidingLabel {
    Q_OBJECT
  public:
    static constexpr int maximumLines = 2;

    explicit PathText(const QString& path, QWidget* parent = nullptr);
    QString path() const { return fullText(); }
};

}  // namespace velmora::app
