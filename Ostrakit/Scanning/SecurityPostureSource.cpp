/*
 * Gathers the security checks of one scan. Its probes run concurrently, and each probe's facts are
 * judged by the SecurityPolicy against one instant shared by the whole scan; the checks of all
 * probes are then merged and sorted by kind. The standard set holds six probes that run a
 * command-line tool and parse its output, plus one that reads the software update preferences. A
 * probe failing with an ordinary error gives unknown checks carrying the error's text instead of
 * failing the source, while cancellation passes out of collect.
 */
#include "Ostrakit/Scanning/SecurityPostureSource.hpp"

#include <algorithm>

#include "Ostrakit/Scanning/CommandSecurityProbe.hpp"
#include "Ostrakit/Scanning/SecurityParsers.hpp"
#include "Platform/MacPathText.hpp"
#include "Platform/SystemRoot.hpp"
#include "Shared/CommandRunning.hpp"
#include "Shared/DisplayMessage.hpp"
#include "Shared/SecurityTools.hpp"
#include "Support/CancellationError.hpp"
#include "Support/FileIO.hpp"
#include "Support/ForEachAtOnce.hpp"

namespace ostrakit {

namespace {

using velmora::shared::SecurityTools;

// The 1 MiB cap handed to readFile for the preferences file.
constexpr std::size_t preferencesBytesLimit = 1'048'576;

std::vector<std::shared_ptr<const SecurityProbe>> standardProbes(
    const std::shared_ptr<const velmora::shared::CommandRunning>& runner,
    SoftwareUpdateProbe::ReadPreferences readPreferences) {
    // Capturing runner by reference suffices because the lambda is only called while the returned
    // list is built.
    const auto command = [&](SecurityCheckKind kind, std::string_view tool, std::vector<std::string> arguments,
                             CommandSecurityProbe::Parser parse) -> std::shared_ptr<const SecurityProbe> {
        return std::make_shared<const CommandSecurityProbe>(kind, std::string(tool), std::move(arguments),
                                                            std::move(parse), runner);
    };
    using K = SecurityCheckKind;
    // The order here matters only among checks of equal kind, since collect sorts by kind with a
    // stable sort.
    return {
        command(K::fileVault, SecurityTools::fdesetup, {"status"}, &SecurityParsers::fileVault),
        command(K::firewall, SecurityTools::socketfilterfw, {"--getglobalstate", "--getstealthmode"},
                &SecurityParsers::firewall),
        command(K::sip, SecurityTools::csrutil, {"status"}, &SecurityParsers::systemIntegrity),
        command(K::gatekeeper, SecurityTools::spctl, {"--status"}, &SecurityParsers::gatekeeper),
        command(K::xprotect, SecurityTools::xprotect, {"version", "--json"}, &SecurityParsers::xprotect),
        std::make_shared<const SoftwareUpdateProbe>(std::move(readPreferences)),
        command(K::mdmEnrollment, SecurityTools::profiles, {"status", "-type", "enrollment"},
                &SecurityParsers::mdmEnrollment),
    };
}

}  // namespace

SecurityPostureSource::SecurityPostureSource(std::shared_ptr<const velmora::shared::CommandRunning> runner,
                                             SoftwareUpdateProbe::ReadPreferences readPreferences, Now now)
    : SecurityPostureSource(standardProbes(runner, std::move(readPreferences)), SecurityPolicy::standard(),
                            std::move(now)) {}

SecurityPostureSource::SecurityPostureSource(std::vector<std::shared_ptr<const SecurityProbe>> probes,
                                             SecurityPolicy policy, Now now)
    : probes_(std::move(probes)), policy_(std::move(policy)), now_(std::move(now)) {}

SoftwareUpdateProbe::ReadPreferences SecurityPostureSource::readSoftwareUpdatePreferences(
    std::shared_ptr<const velmora::platform::SystemRoot> root) {
    // The returned function keeps the root alive and reads the file anew on every call, so each
    // scan sees its current contents.
    return [root = std::move(root)] {
        const std::string path(SecurityTools::softwareUpdatePlist);
        const auto host = root->resolve(path);
        if (!host) {
            // The message names the Mac path, as in the rewritten errors below, because the host
            // path means nothing to the user.
            throw velmora::support::FileAccessError(velmora::support::FileAccessError::Kind::notFound,
                                                    "Die Datei „" + path + "“ existiert nicht.");
        }
        try {
            return velmora::support::readFile(*host, preferencesBytesLimit);
        } catch (const velmora::support::FileAccessError& error) {
            // The text names the host path; the user knows the file by its Mac path.
            throw velmora::support::FileAccessError(
                error.kind(), velmora::platform::withMacPaths(*root, error.what()), error.errorNumber());
        }
    };
}

const std::vector<std::string>& SecurityPostureSource::watchedFiles() {
    // Allocated once and never freed, so the reference stays valid even during static destruction
    // at exit.
    static const std::vector<std::string>& files =
        *new std::vector<std::string>{std::string(SecurityTools::softwareUpdatePlist),
                                                std::string(SecurityTools::networkExtensionPlist)};
    return files;
}

const std::vector<std::string>& SecurityPostureSource::watchedDirectories() {
    static const std::vector<std::string>& folders =
        *new std::vector<std::string>{std::string(SecurityTools::xprotectDataBundle),
                                                  std::string(SecurityTools::xprotectSystemBundle)};
    return folders;
}

std::vector<SecurityCheck> SecurityPostureSource::checks(const SecurityProbe& probe, const SecurityPolicy& policy,
                                                         velmora::support::Date now, std::stop_token stop) {
    std::vector<SecurityCheck> result;
    try {
        // All probes receive the scan's one instant, so every check of a scan is judged against
        // the same time.
        for (SecurityFacts& facts : probe.probe(now, std::move(stop))) {
            const SecurityCheckKind kind = facts.kind();
            const SecurityState state = policy.state(facts, now);
            result.emplace_back(kind, state, std::move(facts));
        }
    } catch (const velmora::support::CancellationError&) {
        // Cancellation must reach the scan unchanged rather than turn into an unknown check.
        throw;
    } catch (const std::exception& error) {
        // Partial results are dropped: a probe that throws midway reports every kind it covers as
        // unknown, never a mix. Exceptions not derived from std::exception are not caught here and
        // go on to collect.
        result.clear();
        for (const SecurityCheckKind kind : probe.kinds()) {
            result.push_back(SecurityCheck::unknown(kind, velmora::shared::displayMessage(error)));
        }
    }
    return result;
}

InventoryContribution SecurityPostureSource::collect(std::stop_token stop) const {
    const velmora::support::Date now = now_();
    const SecurityPolicy policy = policy_;
    std::vector<std::vector<SecurityCheck>> results(probes_.size());
    std::vector<std::exception_ptr> failures(probes_.size());
    // Each call writes only its own element of results and failures.
    velmora::support::forEachAtOnce(probes_.size(), probes_.size(), [&](std::size_t index) {
        try {
            results[index] = checks(*probes_[index], policy, now, stop);
        } catch (...) {
            failures[index] = std::current_exception();
        }
    });
    // Failures are rethrown in probe order, so the one reported is the first by index, not the
    // first in time; all results are then discarded.
    for (const auto& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    InventoryContribution contribution;
    for (auto& checks : results) {
        std::move(checks.begin(), checks.end(), std::back_inserter(contribution.securityChecks));
    }
    // stable_sort keeps the probes' order among checks of the same kind.
    std::stable_sort(contribution.securityChecks.begin(), contribution.securityChecks.end(),
                     [](const SecurityCheck& a, const SecurityCheck& b) { return a.kind() < b.kind(); });
    return contribution;
}

}  // namespace ostrakit
