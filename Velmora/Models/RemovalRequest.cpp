/*
 * Joins the mode's raw value and the app path, for example "leftovers|" followed by the path.
 */
#include "Velmora/Models/RemovalRequest.hpp"

namespace velmora::app {

std::string RemovalRequest::id() const {
    return std::string(support::rawValue(mode)) + "|" + app.path;
}

}  // namespace velmora::app
