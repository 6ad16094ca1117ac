#pragma once

#include <memory>
#include <vector>

#include "Platform/HelperListener.hpp"
#include "Shared/HelperXPC.hpp"
#include "Shared/VelmoraHelperXPC.hpp"
#include "Support/JsonCoding.hpp"

namespace velmora::shared {

// Whether JSON values on the wire have exactly the given kinds, in order (an optional string is a
// string or null).
bool helperXPCValuesMatch(const std::vector<HelperXPC::ValueKind>& kinds, const support::Json& values);

// An object exported on a helper connection under an interface: turns each request into the call of
// the matching VelmoraHelperXPC operation and its reply block's values back into JSON. A selector the
// interface does not list, or arguments of another number or kind, never reach the object; the
// connection ends instead.
class HelperXPCExport final : public platform::HelperRequestHandler {
  public:
    HelperXPCExport(HelperXPC::Interface interface, std::shared_ptr<VelmoraHelperXPC> object);

    bool handle(const std::string& selector, const support::Json& arguments, Reply reply) override;

  private:
    HelperXPC::Interface interface_;
    std::shared_ptr<VelmoraHelperXPC> object_;
};

}  // namespace velmora::shared
