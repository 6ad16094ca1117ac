#pragma once

#include <string>
#include <vector>

#include "Ostrakit/Records/Snapshot.hpp"
#include "Ostrakit/Records/SourceID.hpp"

namespace velmora::app {

// The German name of a scan source; a source we do not name is shown by its raw value.
std::string displayName(const ostrakit::SourceID& source);

// One line per failed source, then one per limited source, each "<name>: <message>", in the
// snapshot's order; duplicates stay.
std::vector<std::string> sourceNotices(const ostrakit::Snapshot& snapshot);

}  // namespace velmora::app
