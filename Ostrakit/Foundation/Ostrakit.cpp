#include "Ostrakit/Foundation/Ostrakit.hpp"

#include "Shared/VelmoraIdentity.hpp"

namespace ostrakit {

const std::string& Ostrakit::subsystem() {
    // A function-local static: initialised once, thread-safely, on first use.
    static const std::string value{velmora::shared::VelmoraIdentity::subsystem};
    return value;
}

}  // namespace ostrakit
