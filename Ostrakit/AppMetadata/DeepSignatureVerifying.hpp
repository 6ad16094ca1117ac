#pragma once

#include <map>
#include <string>
#include <vector>

#include "Ostrakit/AppMetadata/DeepSignatureVerdict.hpp"

namespace ostrakit {

// What the monitoring engine asks of the deep signature checks: the verdicts still valid, without
// checking anything, and one check (blocking, never failing: every obstacle is a verdict).
class DeepSignatureVerifying {
  public:
    virtual ~DeepSignatureVerifying() = default;

    virtual std::map<std::string, DeepSignatureVerdict> cachedVerdicts(const std::vector<std::string>& paths) const = 0;
    virtual DeepSignatureVerdict verify(const std::string& path) = 0;
};

}  // namespace ostrakit
