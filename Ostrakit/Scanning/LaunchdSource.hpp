#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "Ostrakit/Records/ShebangLine.hpp"
#include "Ostrakit/Scanning/InventorySource.hpp"
#include "Ostrakit/Scanning/LaunchdPlist.hpp"

struct stat;

namespace velmora::platform {
class SystemRoot;
}
namespace velmora::shared {
class CommandRunning;
}

namespace ostrakit {

class AppResolving;
class SigningInspecting;

// The source "launchd": every readable "*.plist" of the launchd folders becomes an autostart item with
// its enabled state (launchctl's overrides over the file's "Disabled"), its loaded state, owner, program
// presence and signature, and the "#!" line its program runs. A domain that launchctl cannot describe
// fails the whole source; a file that cannot be read is logged and skipped.
//
// Files are read through the bounded regular-file read (1 MiB): a FIFO or device named like a plist,
// or a huge file, is skipped with a reason instead of blocking or filling memory.
class LaunchdSource final : public InventorySource {
  public:
    static constexpr std::size_t plistBytesLimit = 1'048'576;

    // What launchctl says about one domain.
    struct DomainState {
        // Only the labels print-disabled names; true is disabled.
        std::map<std::string, bool> disabledOverrides;
        std::set<std::string> loaded;

        friend bool operator==(const DomainState&, const DomainState&) = default;
    };

    struct Entry {
        LaunchdDirectory directory;
        // Folder + "/" + file name.
        std::string path;
        LaunchdPlist plist;
    };

    // Keys the per-scan cache of owners; the same text as identifier and as path are two keys.
    struct OwnerKey {
        bool isBundleID = true;
        std::string text;
        friend auto operator<=>(const OwnerKey&, const OwnerKey&) = default;
    };

    LaunchdSource(std::vector<LaunchdDirectory> directories,
                  std::shared_ptr<const velmora::shared::CommandRunning> runner,
                  std::shared_ptr<AppResolving> resolver, std::shared_ptr<const SigningInspecting> inspector,
                  std::shared_ptr<const velmora::platform::SystemRoot> root);

    const std::vector<LaunchdDirectory>& directories() const { return directories_; }

    SourceID id() const override { return SourceID::launchd(); }
    // Throws LaunchdSourceError or the runner's CommandError of a domain read, or
    // support::CancellationError.
    InventoryContribution collect(std::stop_token stop) const override;

    // The folder's "*.plist" files in byte order of their names, each read and decoded; what cannot be
    // is logged and left out. A missing folder gives nothing and no log line.
    std::vector<Entry> plistEntries(const LaunchdDirectory& directory) const;

    // print-disabled and print of the domain. Throws LaunchdSourceError (non-zero exit, no section),
    // the runner's CommandError or support::CancellationError unchanged.
    DomainState domainState(const std::string& domain, std::stop_token stop = {}) const;

    // The application owning a job: its first associated identifier, else the bundle that holds its
    // program (up to the first ".app/").
    static std::optional<OwnerKey> ownerKey(const LaunchdPlist& plist);

  private:
    std::optional<bool> loadedState(const Entry& entry, const DomainState& state, bool labelIsShared,
                                    std::stop_token stop) const;
    // An item with only what it says of its program: path, presence, signature and script. None of it
    // depends on launchd's answers.
    AutostartItem programPart(const Entry& entry) const;
    // The "#!" line of a program reached with no link on the way and open for reading at `fd`, whose
    // status was just taken: kept under the file's version, read only when that changed.
    std::optional<ShebangLine> scriptLine(const std::string& program, int fd,
                                          const struct stat& status) const;
    // Drops the kept lines of programs that none of the entries names.
    void forgetScriptLinesBut(const std::vector<Entry>& entries) const;
    // The rest of the item around its program part.
    AutostartItem makeItem(const Entry& entry, const DomainState& state, std::optional<bool> isLoaded,
                           std::optional<AppIdentity> owner, AutostartItem item) const;

    // Decoded plists by their path on the Mac, under the version of the file they were read from: an
    // unchanged file costs one status call. Only files that have settled are kept (see
    // platform::isSettledFile), and only those that decode; what fails is read again and logged on every
    // scan.
    struct PlistCache;
    std::shared_ptr<PlistCache> plists_;
    // The "#!" lines of programs reached with no link on the way, by their path under the version of
    // the file they were read from, for settled files only: an unchanged program costs one look, which
    // also answers its presence and the fingerprint its signature is cached under. Programs no entry
    // names any more leave it after each scan.
    struct ScriptLineCache;
    std::shared_ptr<ScriptLineCache> scriptLines_;

    std::vector<LaunchdDirectory> directories_;
    std::shared_ptr<const velmora::shared::CommandRunning> runner_;
    std::shared_ptr<AppResolving> resolver_;
    std::shared_ptr<const SigningInspecting> inspector_;
    std::shared_ptr<const velmora::platform::SystemRoot> root_;
};

}  // namespace ostrakit
