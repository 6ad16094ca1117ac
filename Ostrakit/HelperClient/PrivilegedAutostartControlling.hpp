#pragma once

#include <stop_token>
#include <string>

namespace ostrakit {

// What the autostart actions ask of the privileged helper, for launch daemons in the system domain.
// Every call blocks until the helper answered or its time limit passed; it throws HelperClientError, or
// support::CancellationError when `stop` was requested.
class PrivilegedAutostartControlling {
  public:
    virtual ~PrivilegedAutostartControlling() = default;

    virtual void setEnabled(const std::string& plistPath, bool enabled, std::stop_token stop = {}) = 0;
    virtual void bootout(const std::string& plistPath, std::stop_token stop = {}) = 0;
    virtual void bootstrap(const std::string& plistPath, std::stop_token stop = {}) = 0;
    // The backup's path as the helper replies it.
    virtual std::string removePlist(const std::string& path, std::stop_token stop = {}) = 0;
    // The restored file's path as the helper replies it.
    virtual std::string restorePlist(const std::string& backupPath, std::stop_token stop = {}) = 0;
};

}  // namespace ostrakit
