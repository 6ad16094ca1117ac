#pragma once

#include <stdexcept>

namespace velmora::support {

// Thrown by a blocking call that gave up because its caller requested a stop (std::stop_token), the
// counterpart of a cancelled task. Callers that cancelled expect it and show nothing for it.
class CancellationError : public std::runtime_error {
  public:
    CancellationError() : std::runtime_error("Abgebrochen") {}
};

}  // namespace velmora::support
