#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Ostrakit/Monitoring/RiskRule.hpp"
#include "Ostrakit/Records/AppleComponent.hpp"

namespace ostrakit {

// Turns deep-signature verdicts into findings (an invalid or altered signature, high; a bundle with
// special files whose signature cannot be checked, medium) and decides which bundles the deep checks
// cover at all. Without verdicts it finds nothing; evaluate(snapshot) is therefore always empty.
class InvalidSignatureRule final : public RiskRule {
  public:
    // One record whose code is verified at `path`; several records may share one path.
    struct Subject {
        std::string recordID;
        // The key into the verdicts, exactly as written.
        std::string path;
        // How the invalid-signature message names the signature.
        std::string signatureName;
        // How the special-files message names the subject.
        std::string subjectName;

        friend bool operator==(const Subject&, const Subject&) = default;
    };

    explicit InvalidSignatureRule(std::shared_ptr<const velmora::platform::SystemRoot> root);

    std::vector<RiskFinding> evaluate(const Snapshot& snapshot) const override;
    std::vector<RiskFinding> evaluate(const Snapshot& snapshot,
                                      const SignatureVerdicts& verdicts) const override;
    // Invalid signatures and special files; a valid or unverifiable verdict finds nothing.
    bool canFindFrom(const DeepSignatureVerdict& verdict) const override;

    // Clients of sensitive permissions in force, then owners of autostart items, then installed
    // applications not reached through a link: each when it is present, has a path, is signed beyond
    // ad hoc and is not Apple's own software.
    std::vector<Subject> subjects(const Snapshot& snapshot) const;
    // The subjects' paths in subject order, each at its first occurrence only.
    std::vector<std::string> verificationTargets(const Snapshot& snapshot) const;

  private:
    bool isWorthVerifying(const AppIdentity& identity) const;
    // Each subject in subject order, as `visit(record, path, signaturePrefix, subjectPrefix, name)`: the
    // names are the prefixes followed by `name`, made only by a caller that needs them.
    template <class Visit>
    void forEachSubject(const Snapshot& snapshot, Visit&& visit) const;

    AppleComponent apple_;
};

}  // namespace ostrakit
