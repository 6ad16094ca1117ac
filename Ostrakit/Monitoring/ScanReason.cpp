/*
 * Turns a scan reason into its German log text by visiting the variant with one overload per case.
 */
#include "Ostrakit/Monitoring/ScanReason.hpp"

#include "Ostrakit/Foundation/PathDisplay.hpp"

namespace ostrakit {

std::string ScanReason::description(std::string_view homeDirectory) const {
    struct Describe {
        std::string_view home;
        std::string operator()(const FileChange& change) const {
            // Only file changes use the home folder; PathDisplay::abbreviated shortens the path
            // with it before the path goes inside the parentheses.
            return "Dateiänderung (" + PathDisplay::abbreviated(change.path, home) + ")";
        }
        std::string operator()(const Interval&) const { return "Intervall"; }
        std::string operator()(const Manual&) const { return "manuell"; }
        std::string operator()(const Launch&) const { return "Start"; }
    };
    return std::visit(Describe{homeDirectory}, value);
}

}  // namespace ostrakit
