#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Ostrakit/Records/SecurityPolicy.hpp"
#include "Ostrakit/Scanning/InventorySource.hpp"
#include "Ostrakit/Scanning/SecurityProbe.hpp"
#include "Ostrakit/Scanning/SoftwareUpdatePreferences.hpp"

namespace velmora::platform {
class SystemRoot;
}
namespace velmora::shared {
class CommandRunning;
}

namespace ostrakit {

// The source "security.posture": FileVault, firewall and stealth mode, SIP, Gatekeeper, XProtect, the
// automatic-update keys, pending updates and MDM enrolment, each rated by the security policy. All
// probes run at once; a failed probe reports its kinds as unknown with its error text, so a scan always
// gets all eight checks, in the order of SecurityCheckKind. Never throws but on cancellation.
class SecurityPostureSource final : public InventorySource {
  public:
    using Now = std::function<velmora::support::Date()>;

    // The seven standard probes over the runner and the preferences reader, the standard policy.
    SecurityPostureSource(std::shared_ptr<const velmora::shared::CommandRunning> runner,
                          SoftwareUpdateProbe::ReadPreferences readPreferences, Now now);
    SecurityPostureSource(std::vector<std::shared_ptr<const SecurityProbe>> probes, SecurityPolicy policy, Now now);

    // The whole software-update preferences file of the Mac, read through the bounded regular-file
    // read (1 MiB). Throws support::FileAccessError with the Mac path in its text.
    static SoftwareUpdateProbe::ReadPreferences readSoftwareUpdatePreferences(
        std::shared_ptr<const velmora::platform::SystemRoot> root);

    // Files and folders whose change should start a scan of this source.
    static const std::vector<std::string>& watchedFiles();
    static const std::vector<std::string>& watchedDirectories();

    const std::vector<std::shared_ptr<const SecurityProbe>>& probes() const { return probes_; }

    SourceID id() const override { return SourceID::securityPosture(); }
    InventoryContribution collect(std::stop_token stop) const override;

    // One probe's checks: rated facts, or each of its kinds unknown with the error text.
    static std::vector<SecurityCheck> checks(const SecurityProbe& probe, const SecurityPolicy& policy,
                                             velmora::support::Date now, std::stop_token stop);

  private:
    std::vector<std::shared_ptr<const SecurityProbe>> probes_;
    SecurityPolicy policy_;
    Now now_;
};

}  // namespace ostrakit
