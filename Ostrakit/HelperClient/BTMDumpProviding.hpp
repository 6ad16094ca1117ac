#pragma once

#include <stop_token>
#include <string>

namespace ostrakit {

// Delivers the text of the background-task dump ("sfltool dumpbtm"), which only root may run.
class BTMDumpProviding {
  public:
    virtual ~BTMDumpProviding() = default;

    // Blocks until the text is there. Throws BTMSourceError, or support::CancellationError when `stop`
    // was requested.
    virtual std::string dumpBTM(std::stop_token stop = {}) = 0;
};

}  // namespace ostrakit
