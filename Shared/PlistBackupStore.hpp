#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Clock.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace velmora::shared {

class BackupError : public std::runtime_error {
  public:
    enum class Kind {
        notManaged,
        outsideStore,
        destinationExists,
        unrestorableName,
        untrustedStore,
        invalidContent,
        superseded
    };

    BackupError(Kind kind, std::string path);

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }

    bool operator==(const BackupError& other) const { return kind_ == other.kind_ && path_ == other.path_; }

  private:
    Kind kind_;
    std::string path_;
};

// Copies of launchd property lists taken before they are removed, and the guarded way back.
//
// A backup of F from the managed folder D is <root>/<stamp>/<last component of D>/F, stamp the UTC time
// "yyyyMMdd-HHmmss-SSS". Folders the store makes are 0700, copies 0644 and, under euid 0, owned by 0:0.
// Restoring puts back only the newest backup of a file, only from the store's own layout, only when every
// folder on the way and the file belong to the running user and are writable by nobody else, only with
// an acceptable label inside, and never over an existing file. In the helper the path to restore comes
// from the app and the restore runs as root.
//
// All paths are Mac paths inside the system root. The store holds no state beyond its fields and no
// lock; concurrent calls only meet on the file system.
//
// Errors: BackupError for every refusal; support::FileAccessError for a failed file-system step.
class PlistBackupStore {
  public:
    static constexpr std::size_t backupsKeptPerFile = 5;
    static constexpr std::string_view defaultRoot = "/Library/Application Support/Velmora/Backups";

    // Two managed folders with the same last component would make restores ambiguous: a programming
    // error that stops the program.
    PlistBackupStore(std::shared_ptr<const platform::SystemRoot> systemRoot, std::string root,
                     std::vector<std::string> managedDirectories, bool allowsAppleLabels,
                     support::DateProvider now);

    // The helper's store: /Library/LaunchAgents and /Library/LaunchDaemons, Apple labels refused.
    static PlistBackupStore makeDefault(std::shared_ptr<const platform::SystemRoot> systemRoot);
    // A user's store for their own launch agents (home + "/Library/LaunchAgents"), Apple labels allowed.
    static PlistBackupStore forUser(std::shared_ptr<const platform::SystemRoot> systemRoot, std::string root,
                                    const std::string& home);

    const std::string& root() const { return root_; }
    const std::vector<std::string>& managedDirectories() const { return managedDirectories_; }
    bool allowsAppleLabels() const { return allowsAppleLabels_; }

    // The path of the new backup, built on root() as given.
    std::string backup(const std::string& path) const;
    // The path the file was restored to. The backup stays.
    std::string restore(const std::string& backupPath) const;

    // The trusted backups of <sub>/<fileName>, newest first, as resolved Mac paths.
    std::vector<std::string> backups(const std::string& directoryName, const std::string& fileName) const;

    bool isRestorableLabel(const std::string& label) const;
    static std::string folderName(support::Date date);

  private:
    // The first path of the chain whose owner is not euid or that group or others may write; none
    // when the chain holds.
    std::optional<std::string> untrustedLink(const std::vector<std::string>& chain) const;
    void secureWrittenFile(const std::string& macPath, int fd) const;
    void prune(const std::string& directoryName, const std::string& fileName,
               const std::string& keeping) const;
    std::string resolvedRoot() const;

    std::shared_ptr<const platform::SystemRoot> systemRoot_;
    std::string root_;
    std::vector<std::string> managedDirectories_;
    bool allowsAppleLabels_;
    support::DateProvider now_;
};

}  // namespace velmora::shared
