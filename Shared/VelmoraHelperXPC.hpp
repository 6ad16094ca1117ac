#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velmora::shared {

// The twelve operations the helper serves, in protocol order. Both ends hold the helper through this
// interface: the helper's service implements it, the app's client forwards each call over the socket
// (HelperXPC lists the selectors that travel there).
//
// Every operation answers through its reply exactly once; the implementation may call it on any thread,
// before or after the operation returns, and the operation itself never blocks on the work. Errors
// travel only as German texts in the replies, never as exceptions:
// - ErrorReply: nullopt for success, the error text for failure.
// - ResultReply: (result, nullopt) for success, (nullopt, error text) for failure; never both, never
//   neither. The result is the dump text (dumpBTM), the backup's path (removePlist) or the restored
//   file's path (restorePlist).
// Paths are Mac paths; the helper validates them itself and trusts nothing of the caller.
class VelmoraHelperXPC {
  public:
    using VersionReply = std::function<void(std::int64_t version)>;
    using ErrorReply = std::function<void(std::optional<std::string> error)>;
    using ResultReply =
        std::function<void(std::optional<std::string> result, std::optional<std::string> error)>;

    virtual ~VelmoraHelperXPC() = default;

    // protocolVersionWithReply:
    virtual void protocolVersion(VersionReply reply) = 0;
    // dumpBTMWithReply:
    virtual void dumpBTM(ResultReply reply) = 0;
    // setEnabledWithPlistPath:enabled:reply:
    virtual void setEnabled(const std::string& plistPath, bool enabled, ErrorReply reply) = 0;
    // bootoutWithPlistPath:reply:
    virtual void bootout(const std::string& plistPath, ErrorReply reply) = 0;
    // bootstrapWithPlistPath:reply:
    virtual void bootstrap(const std::string& plistPath, ErrorReply reply) = 0;
    // removePlistWithPath:reply:
    virtual void removePlist(const std::string& path, ResultReply reply) = 0;
    // restorePlistWithBackupPath:reply:
    virtual void restorePlist(const std::string& backupPath, ResultReply reply) = 0;
    // enableFirewallWithReply:
    virtual void enableFirewall(ErrorReply reply) = 0;
    // enableStealthModeWithReply:
    virtual void enableStealthMode(ErrorReply reply) = 0;
    // enableGatekeeperWithReply:
    virtual void enableGatekeeper(ErrorReply reply) = 0;
    // enableAutomaticUpdatesWithReply:
    virtual void enableAutomaticUpdates(ErrorReply reply) = 0;
    // updateXProtectWithReply:
    virtual void updateXProtect(ErrorReply reply) = 0;
};

}  // namespace velmora::shared
