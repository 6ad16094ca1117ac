/*
 * Hands the path to ElidingLabel with the two-line limit and middle elision, and lets it widen
 * freely.
 */
#include "Velmora/Components/PathText.hpp"

namespace velmora::app {

PathText::PathText(const QString& path, QWidget* parent) : ElidingLabel(path, maximumLines, Qt::ElideMiddle, parent) {
    setObjectName(QStringLiteral("pathText"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

}  // namespace velmora::app
