#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/ManagedFolder.hpp"
#include "Shared/PrivilegedOperationPolicy.hpp"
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

// A plist that was not backed up or removed because its name came to hold another file, or other bytes,
// between the check and the action. Found when the name is opened, nothing has been done; found when a
// removal has moved the name aside, what was found there is put back, and should that name be taken
// again by then, it stays in the backup folder, whose path the message gives.
class PlistReplacedError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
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
// Each managed folder is opened once, when the store is made (or at its first use, should it not exist
// then), and every read, removal and restore in it goes through that descriptor, so a folder or file
// swapped in over the path cannot redirect them. A removal acts on the one file opened at its start;
// a restore writes a synced temporary file in the folder and renames it into place without replacing,
// so the name holds either nothing or the whole file. Backups are synced (file and folders) before the
// caller may remove the original.
//
// All paths are Mac paths inside the system root. Copies share the opened folders; beyond them the
// store holds no state and no lock; concurrent calls only meet on the file system.
//
// Errors: BackupError for every refusal; support::FileAccessError for a failed file-system step;
// PlistReplacedError when a backup or removal finds another file than was checked.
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

    // The path of the new backup, built on root() as given. Only the folders on the path are resolved:
    // its last component is opened in its managed folder without following a link, so a link is
    // refused, never followed into another folder.
    std::string backup(const std::string& path) const;
    // The same for a file the policy checked: its name is opened in the folder the check resolved,
    // and only while it still holds the file the check saw; otherwise PlistReplacedError, nothing
    // written.
    std::string backup(const PrivilegedOperationPolicy::CheckedFile& checked) const;
    // Backs up a plist of a managed folder and removes it, both on the one file opened at the start:
    // `validate` sees those bytes first and throws to refuse; they are what the backup holds, and the
    // name is removed only while it still holds that file with those bytes. Returns the backup's path.
    // A backup made stays when the removal fails. The path is taken as backup() takes it.
    std::string backupAndRemove(const std::string& path,
                                const std::function<void(std::string_view bytes)>& validate) const;
    // The same for a file the policy checked, opened as backup() of it opens it: from the check to the
    // removal, one file.
    std::string backupAndRemove(const PrivilegedOperationPolicy::CheckedFile& checked,
                                const std::function<void(std::string_view bytes)>& validate) const;
    // The path the file was restored to. The backup stays.
    std::string restore(const std::string& backupPath) const;

    // The trusted backups of <sub>/<fileName>, newest first, as resolved Mac paths.
    std::vector<std::string> backups(const std::string& directoryName, const std::string& fileName) const;

    // The opened folder of a managed directory as managedDirectories() names it; null for any other.
    std::shared_ptr<const ManagedFolder> folder(const std::string& directory) const;

    bool isRestorableLabel(const std::string& label) const;
    static std::string folderName(support::Date date);

    // The temporary name a restore of `fileName` writes to before it renames the file into place; one
    // left by a restore that was cut off is removed by the next restore of that file.
    static std::string restoringName(const std::string& fileName);

  private:
    struct Location;
    struct Source;
    struct MadeBackup;
    // Where a path's file lies, found without opening or resolving its last component. `checked`, when
    // given, is the policy's look at that path.
    Location locate(const std::string& path, const PrivilegedOperationPolicy::CheckedFile* checked) const;
    Source openSource(const Location& location, const PrivilegedOperationPolicy::CheckedFile* checked) const;
    std::string backupAndRemove(const Location& location,
                                const PrivilegedOperationPolicy::CheckedFile* checked,
                                const std::function<void(std::string_view bytes)>& validate) const;
    void checkName(const std::string& path, const std::string& fileName) const;
    MadeBackup writeBackup(const Source& source) const;
    void removeOriginal(const Source& source, const MadeBackup& backup) const;

    // The first path of the chain whose owner is not euid or that group or others may write; none
    // when the chain holds.
    std::optional<std::string> untrustedLink(const std::vector<std::string>& chain) const;
    // 0644 and, under euid 0, owner 0:0; the errno of the step that failed, or 0.
    static int secureWrittenFile(int fd);
    void prune(const std::string& directoryName, const std::string& fileName,
               const std::string& keeping) const;
    std::string resolvedRoot() const;

    std::shared_ptr<const platform::SystemRoot> systemRoot_;
    std::string root_;
    std::vector<std::string> managedDirectories_;
    std::vector<std::shared_ptr<const ManagedFolder>> folders_;  // one per managed directory
    bool allowsAppleLabels_;
    support::DateProvider now_;
};

}  // namespace velmora::shared
