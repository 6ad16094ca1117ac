/*
 * Backs up launchd plists from a fixed set of managed folders into a store laid out as
 * root/stamp/sub/name, where stamp is a UTC time to the millisecond and sub is the managed
 * folder's last component. It can also remove the original after backing it up, and it restores
 * the newest backup of a file. A backup runs locate, then openSource, checkName and writeBackup,
 * which creates the file exclusively, syncs it, checks owner and mode along the store path, then
 * prunes older copies. backupAndRemove also re-reads and hashes the copy, then removeOriginal
 * moves the original aside and deletes it. restore repeats the path and ownership checks and
 * writes through the managed folder's descriptor.
 */
#include "Shared/PlistBackupStore.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

#include "Platform/SystemRoot.hpp"
#include "Shared/AppleIdentifier.hpp"
#include "Shared/PrivilegedOperationPolicy.hpp"
#include "Support/FileDescriptor.hpp"
#include "Support/FileIO.hpp"
#include "Support/PlistValue.hpp"
#include "Support/Sha256.hpp"
#include "Support/SystemErrorText.hpp"

namespace velmora::shared {

namespace {

using support::FileAccessError;

// launchd plists are a few KiB; this only keeps a planted giant from being read whole.
constexpr std::size_t maxPlistBytes = 16 * 1024 * 1024;
constexpr std::string_view plistSuffix = ".plist";

std::string_view prefixOf(BackupError::Kind kind) {
    switch (kind) {
        case BackupError::Kind::notManaged:
            return "Nicht gesicherter Speicherort: ";
        case BackupError::Kind::outsideStore:
            return "Kein Backup dieses Speichers: ";
        case BackupError::Kind::destinationExists:
            return "Wiederherstellen nicht möglich, Datei existiert bereits: ";
        case BackupError::Kind::unrestorableName:
            return "Dateiname wäre nicht wiederherstellbar, keine Sicherung angelegt: ";
        case BackupError::Kind::untrustedStore:
            return "Backup nicht vertrauenswürdig (fremder Eigentümer oder für andere beschreibbar): ";
        case BackupError::Kind::invalidContent:
            return "Backup enthält kein zulässiges launchd-Label: ";
        case BackupError::Kind::superseded:
            return "Nicht das neueste Backup dieser Datei; wiederherstellbar ist nur das neueste: ";
    }
    // Reached only for a value outside the listed kinds; the message is then just the path.
    return {};
}

// "/Library/LaunchAgents" gives "LaunchAgents"; a path without a slash comes back whole, and one
// ending in a slash gives "".
std::string lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joined(const std::string& base, std::string_view name) {
    // Keeps "/" plus "x" from becoming "//x".
    return base.ends_with('/') ? base + std::string(name) : base + "/" + std::string(name);
}

// [0-9]{8}-[0-9]{6}-[0-9]{3}, the whole name.
bool isStampName(std::string_view name) {
    // Exactly 19 characters: eight digits, a dash at index 8, six digits, a dash at index 15,
    // three digits.
    if (name.size() != 19) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool dash = i == 8 || i == 15;
        if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) {
            return false;
        }
    }
    return true;
}

std::string describe(int error) {
    return velmora::support::systemErrorDescription(error);
}

FileAccessError writeFailure(const std::string& what, const std::string& macPath, int error) {
    return FileAccessError(FileAccessError::Kind::writeFailed, what + " " + macPath + ": " + describe(error),
                           error);
}

void syncFolder(const std::string& hostPath) {
    // Opened by path and best effort: if the open or the fsync fails, nothing is reported.
    support::FileDescriptor folder(::open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) {
        ::fsync(folder.get());
    }
}

}  // namespace

BackupError::BackupError(Kind kind, std::string path)
    : std::runtime_error(std::string(prefixOf(kind)) + path), kind_(kind), path_(std::move(path)) {}

PlistBackupStore::PlistBackupStore(std::shared_ptr<const platform::SystemRoot> systemRoot, std::string root,
                                   std::vector<std::string> managedDirectories, bool allowsAppleLabels,
                                   support::DateProvider now)
    : systemRoot_(std::move(systemRoot)),
      root_(std::move(root)),
      allowsAppleLabels_(allowsAppleLabels),
      now_(std::move(now)) {
    for (const std::string& directory : managedDirectories) {
        const std::string standard = PrivilegedOperationPolicy::standardized(directory);
        // Compared later with resolved parents, so each entry is the real path, or the
        // standardized one if that cannot be resolved; folders_ stays parallel to it by index.
        managedDirectories_.push_back(systemRoot_->realPath(standard).value_or(standard));
        folders_.push_back(std::make_shared<const ManagedFolder>(systemRoot_, managedDirectories_.back()));
    }
    for (std::size_t i = 0; i < managedDirectories_.size(); ++i) {
        for (std::size_t j = i + 1; j < managedDirectories_.size(); ++j) {
            // Backups are filed under the last component alone, so two folders sharing it would
            // mix their backups and restore could not tell them apart; this is treated as a fatal
            // setup error.
            if (lastComponent(managedDirectories_[i]) == lastComponent(managedDirectories_[j])) {
                std::cerr << "PlistBackupStore: verwaltete Ordner mit gleichem Namen: "
                          << managedDirectories_[i] << ", " << managedDirectories_[j] << '\n';
                std::abort();
            }
        }
    }
}

PlistBackupStore PlistBackupStore::makeDefault(std::shared_ptr<const platform::SystemRoot> systemRoot) {
    // System-wide store for the shared LaunchAgents and LaunchDaemons folders; Apple labels are
    // refused here.
    return PlistBackupStore(std::move(systemRoot), std::string(defaultRoot),
                            {"/Library/LaunchAgents", "/Library/LaunchDaemons"}, false,
                            support::systemDateProvider());
}

PlistBackupStore PlistBackupStore::forUser(std::shared_ptr<const platform::SystemRoot> systemRoot,
                                           std::string root, const std::string& home) {
    // Per-user store that manages only the home folder's LaunchAgents, with Apple labels allowed.
    return PlistBackupStore(std::move(systemRoot), std::move(root), {joined(home, "Library/LaunchAgents")},
                            true, support::systemDateProvider());
}

std::shared_ptr<const ManagedFolder> PlistBackupStore::folder(const std::string& directory) const {
    // Exact string match against the resolved names; nullptr means the folder is not managed.
    for (std::size_t i = 0; i < managedDirectories_.size(); ++i) {
        if (managedDirectories_[i] == directory) {
            return folders_[i];
        }
    }
    return nullptr;
}

std::string PlistBackupStore::restoringName(const std::string& fileName) {
    // Not ending in ".plist": nothing that lists the folder's plists takes it for one.
    return "." + fileName + ".restoring";
}

bool PlistBackupStore::isRestorableLabel(const std::string& label) const {
    try {
        // A label must pass the policy's validation and, unless allowsAppleLabels_ is set, must
        // not be an Apple identifier.
        PrivilegedOperationPolicy::validatedLabel(label);
    } catch (const PolicyViolation&) {
        return false;
    }
    return allowsAppleLabels_ || !AppleIdentifier::isApple(label);
}

std::string PlistBackupStore::folderName(support::Date date) {
    // Cut, not rounded, to the millisecond, as a date formatter does.
    const auto milliseconds = static_cast<long long>(std::floor(date.unixTime() * 1000.0));
    // Integer division truncates towards zero, so negative times are corrected below: -1 ms gives
    // seconds 0 and fraction -1, which becomes seconds -1 and fraction 999.
    long long seconds = milliseconds / 1000;
    long long fraction = milliseconds % 1000;
    if (fraction < 0) {
        fraction += 1000;
        seconds -= 1;
    }
    // A time of 1.2345 s gives 1234 ms, so second 1 and fraction 234, which ends the name in
    // "-234".
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    ::gmtime_r(&time, &utc);
    // Larger than the 19 characters a four-digit year needs, so a year with more digits still
    // fits.
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d-%02d%02d%02d-%03lld", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
    return buffer;
}

std::string PlistBackupStore::resolvedRoot() const {
    // Worked out again on each call, so a root created or relinked after construction is taken as
    // it is now.
    const std::string standard = PrivilegedOperationPolicy::standardized(root_);
    return systemRoot_->realPath(standard).value_or(standard);
}

std::optional<std::string> PlistBackupStore::untrustedLink(const std::vector<std::string>& chain) const {
    // Each path must belong to the effective user and must not be writable by group or others. The
    // last component is checked with lstat, so a link is judged by its own owner and mode. A path
    // that cannot be resolved also counts as failing, and the first failing path is returned.
    const uid_t owner = ::geteuid();
    for (const std::string& path : chain) {
        const auto host = systemRoot_->resolveParent(path);
        struct stat status {};
        if (!host || ::lstat(host->c_str(), &status) != 0 || status.st_uid != owner ||
            (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            return path;
        }
    }
    return std::nullopt;
}

int PlistBackupStore::secureWrittenFile(int fd) {
    // Returns 0 or the failing errno; ownership moves to root:root only when the process runs as
    // root.
    if (::fchmod(fd, 0644) != 0) {
        return errno;
    }
    if (::geteuid() == 0 && ::fchown(fd, 0, 0) != 0) {
        return errno;
    }
    return 0;
}

std::vector<std::string> PlistBackupStore::backups(const std::string& directoryName,
                                                   const std::string& fileName) const {
    const std::string resolved = resolvedRoot();
    std::vector<std::string> stamps;
    // An unresolvable or unreadable store root gives an empty list.
    if (const auto host = systemRoot_->resolve(resolved)) {
        if (DIR* directory = ::opendir(host->c_str())) {
            while (const dirent* entry = ::readdir(directory)) {
                if (isStampName(entry->d_name)) {
                    stamps.emplace_back(entry->d_name);
                }
            }
            ::closedir(directory);
        }
    }
    // Stamps have fixed width and are zero padded, so descending string order is newest first.
    std::sort(stamps.begin(), stamps.end(), std::greater<>());

    std::vector<std::string> result;
    for (const std::string& stamp : stamps) {
        const std::string stampPath = joined(resolved, stamp);
        const std::string subPath = joined(stampPath, directoryName);
        const std::string filePath = joined(subPath, fileName);
        const auto host = systemRoot_->resolveParent(filePath);
        struct stat status {};
        // Only a regular file counts, and lstat means a link in its place is skipped.
        if (!host || ::lstat(host->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        // Copies whose path fails the owner and mode check are left out, so neither pruning nor
        // restore uses them.
        if (!untrustedLink({resolved, stampPath, subPath, filePath})) {
            result.push_back(filePath);
        }
    }
    return result;
}

void PlistBackupStore::prune(const std::string& directoryName, const std::string& fileName,
                             const std::string& keeping) const {
    // The kept backup is taken out of the list, so the limit counts it plus the others that
    // remain.
    std::vector<std::string> others = backups(directoryName, fileName);
    std::erase(others, keeping);
    if (others.size() < backupsKeptPerFile) {
        return;
    }
    // The list is newest first, so the oldest go. With a limit of 3 and four others, indices 2 and
    // 3 are removed, leaving two others plus the kept one.
    for (std::size_t i = backupsKeptPerFile - 1; i < others.size(); ++i) {
        const auto file = systemRoot_->resolveParent(others[i]);
        // A copy that cannot be removed is left in place without an error.
        if (!file || ::unlink(file->c_str()) != 0) {
            continue;
        }
        // rmdir removes only empty folders: one still holding another file's backup stays.
        const std::string sub = parentOf(others[i]);
        // The stamp folder is tried only once its sub folder has gone, and rmdir fails on a stamp
        // that still holds another folder's backups.
        if (const auto subHost = systemRoot_->resolveParent(sub); subHost && ::rmdir(subHost->c_str()) == 0) {
            if (const auto stampHost = systemRoot_->resolveParent(parentOf(sub))) {
                ::rmdir(stampHost->c_str());
            }
        }
    }
}

// A file's managed folder and its name there; the name itself not yet looked at.
struct PlistBackupStore::Location {
    // The path as the caller gave it, used in messages.
    std::string givenPath;
    std::string directory;  // the managed directory, as managedDirectories() names it
    std::string name;
    // The folder entry at the same index as directory in managedDirectories_.
    std::shared_ptr<const ManagedFolder> folder;
};

// The file to back up, read once from its managed folder.
struct PlistBackupStore::Source : Location {
    // The bytes, name, device and inode as read; the digest below is taken from these bytes.
    ManagedFolder::OpenedFile file;
    support::Sha256::Digest digest{};
};

// A backup written and synced, with its folder still open for the removal that may follow.
struct PlistBackupStore::MadeBackup {
    // Built on the unresolved root, as returned to the caller.
    std::string path;          // built on root() as given
    std::string resolvedPath;  // as backups() lists it
    // The backup's own folder, kept open so the original can be moved into it.
    support::FileDescriptor folder;
};

PlistBackupStore::Location PlistBackupStore::locate(
    const std::string& path, const PrivilegedOperationPolicy::CheckedFile* checked) const {
    // Only absolute paths can lie in a managed folder.
    if (path.empty() || path.front() != '/') {
        throw BackupError(BackupError::Kind::notManaged, path);
    }
    const std::string standard = PrivilegedOperationPolicy::standardized(path);
    std::string directory;
    if (checked != nullptr) {
        // The check resolved the folders already; resolving them once more might land in another one.
        directory = parentOf(checked->path);
    } else {
        const std::string parent = parentOf(standard);
        // Without a prior check, the parent's real path must equal a managed directory exactly, so
        // a link into a managed folder is counted by its target's folder.
        directory = systemRoot_->realPath(parent).value_or(parent);
    }
    auto folder = this->folder(directory);
    if (!folder) {
        throw BackupError(BackupError::Kind::notManaged, path);
    }
    // The name is the last component of the standardized path and is checked later by checkName
    // and the folder's open.
    return {path, std::move(directory), lastComponent(standard), std::move(folder)};
}

PlistBackupStore::Source PlistBackupStore::openSource(
    const Location& location, const PrivilegedOperationPolicy::CheckedFile* checked) const {
    const auto replaced = [&location] {
        return PlistReplacedError(
            "„" + location.givenPath +
            "“ wurde nach der Prüfung ausgetauscht; nichts gesichert, nichts entfernt.");
    };
    // Copies the location; file and digest are filled below.
    Source result{location, {}, {}};
    try {
        // Reads through the folder descriptor, capped at maxPlistBytes.
        result.file = result.folder->open(location.name, maxPlistBytes);
    } catch (const FileAccessError& error) {
        // A link or anything else where the check found a regular file: the name was taken over.
        if (checked != nullptr && error.kind() == FileAccessError::Kind::notRegularFile) {
            throw replaced();
        }
        // The folder's own name for the file would not tell the user which one.
        throw FileAccessError(error.kind(),
                              "Die Datei " + location.givenPath + " konnte nicht gelesen werden.",
                              error.errorNumber());
    }
    // A different device or inode means another file now has the name that was checked.
    if (checked != nullptr &&
        (result.file.device != checked->device || result.file.inode != checked->inode)) {
        throw replaced();
    }
    // Kept to compare against the written backup and against the staged file in removeOriginal.
    result.digest = support::Sha256::of(result.file.bytes);
    return result;
}

void PlistBackupStore::checkName(const std::string& path, const std::string& fileName) const {
    // "a.b.plist" gives the label "a.b"; a name without the suffix, or with a label restore would
    // refuse, is never backed up.
    if (!fileName.ends_with(plistSuffix) ||
        !isRestorableLabel(fileName.substr(0, fileName.size() - plistSuffix.size()))) {
        throw BackupError(BackupError::Kind::unrestorableName, path);
    }
}

PlistBackupStore::MadeBackup PlistBackupStore::writeBackup(const Source& source) const {
    const std::string& fileName = source.file.name;
    const std::string sub = lastComponent(source.directory);
    // now_ is injected, so the stamp, and with it the folder, follows whatever clock the store was
    // built with.
    const std::string stamp = folderName(now_());

    // Every folder made on the way gets 0700, whatever the umask.
    const std::string standardRoot = PrivilegedOperationPolicy::standardized(root_);
    // Made on the standardized root as given; the resolved chain is checked further down.
    const std::string subFolder = joined(joined(standardRoot, stamp), sub);
    std::vector<std::string> missing;
    // Walks up until a folder exists, so missing runs from deepest (subFolder) to outermost. Stops
    // at "/" even if nothing was found.
    for (std::string folder = subFolder; folder != "/"; folder = parentOf(folder)) {
        const auto host = systemRoot_->resolve(folder);
        struct stat status {};
        if (host && ::stat(host->c_str(), &status) == 0) {
            break;
        }
        missing.push_back(folder);
    }
    // Created outermost first; EEXIST is accepted when another process made the folder in between.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const auto host = systemRoot_->resolve(*it);
        if (!host) {
            throw writeFailure("Ordner konnte nicht angelegt werden:", *it, EINVAL);
        }
        if (::mkdir(host->c_str(), 0700) != 0 && errno != EEXIST) {
            throw writeFailure("Ordner konnte nicht angelegt werden:", *it, errno);
        }
        ::chmod(host->c_str(), 0700);
    }

    const std::string copyPath = joined(subFolder, fileName);
    const auto subHost = systemRoot_->resolve(subFolder);
    MadeBackup made;
    // O_NOFOLLOW refuses a link put at the sub folder's own name.
    made.folder.reset(subHost ? ::open(subHost->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                              : -1);
    if (!made.folder.valid()) {
        // errno is meaningful only when the open was attempted; an unresolvable path reports
        // EINVAL.
        throw writeFailure("Backup konnte nicht angelegt werden:", copyPath, subHost ? errno : EINVAL);
    }
    const int folderFd = made.folder.get();
    {
        // Exclusive: a backup of the same file in the same millisecond must not be overwritten.
        support::FileDescriptor fd(
            ::openat(folderFd, fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) {
            throw writeFailure("Backup konnte nicht angelegt werden:", copyPath, errno);
        }
        // Each step runs only if the previous one succeeded, and the first error is kept.
        int error = support::writeAll(fd.get(), source.file.bytes);
        if (error == 0) {
            error = secureWrittenFile(fd.get());
        }
        // On disk before the caller may remove the original on the strength of it.
        if (error == 0 && ::fsync(fd.get()) != 0) {
            error = errno;
        }
        // A partial or unsynced copy is removed so that no incomplete backup stays listed.
        if (error != 0) {
            ::unlinkat(folderFd, fileName.c_str(), 0);
            throw writeFailure("Backup konnte nicht geschrieben werden:", copyPath, error);
        }
    }
    // The new names, from the backup's own folder up to the first folder that existed before.
    ::fsync(folderFd);
    // missing[0] is subFolder itself, synced just above, so the loop starts at its parent's entry.
    for (std::size_t i = 1; i < missing.size(); ++i) {
        if (const auto host = systemRoot_->resolve(missing[i])) {
            syncFolder(host->string());
        }
    }
    if (!missing.empty()) {
        // The first folder that already existed holds the entry of the outermost new one.
        if (const auto host = systemRoot_->resolve(parentOf(missing.back()))) {
            syncFolder(host->string());
        }
    }

    // A copy that restore() would refuse is no backup at all, and the caller may be about to delete
    // the original on the strength of it: check the same chain now and keep the original if it fails.
    const std::string resolved = resolvedRoot();
    const std::string resolvedStamp = joined(resolved, stamp);
    const std::string resolvedSub = joined(resolvedStamp, sub);
    made.resolvedPath = joined(resolvedSub, fileName);
    // Checked on the resolved chain, the same paths backups() and restore() check.
    if (const auto failing = untrustedLink({resolved, resolvedStamp, resolvedSub, made.resolvedPath})) {
        ::unlinkat(folderFd, fileName.c_str(), 0);
        throw BackupError(BackupError::Kind::untrustedStore, *failing);
    }

    // Pruning runs only after the new copy is written, synced and checked, so a failed backup
    // never costs an old one.
    prune(sub, fileName, made.resolvedPath);
    // Joined on root_ as given, so the caller sees the path in the form it configured.
    made.path = joined(joined(joined(root_, stamp), sub), fileName);
    return made;
}

std::string PlistBackupStore::backup(const std::string& path) const {
    // Refusals by name come before anything is read.
    const Location location = locate(path, nullptr);
    checkName(path, location.name);
    // Without a checked file there is no identity to compare, so whatever the name holds when
    // opened is backed up.
    return writeBackup(openSource(location, nullptr)).path;
}

std::string PlistBackupStore::backup(const PrivilegedOperationPolicy::CheckedFile& checked) const {
    // The checked path is passed to locate, which takes the managed folder from it instead of
    // resolving again.
    const Location location = locate(checked.path, &checked);
    checkName(checked.path, location.name);
    return writeBackup(openSource(location, &checked)).path;
}

std::string PlistBackupStore::backupAndRemove(const std::string& path,
                                              const std::function<void(std::string_view)>& validate) const {
    return backupAndRemove(locate(path, nullptr), nullptr, validate);
}

std::string PlistBackupStore::backupAndRemove(const PrivilegedOperationPolicy::CheckedFile& checked,
                                              const std::function<void(std::string_view)>& validate) const {
    return backupAndRemove(locate(checked.path, &checked), &checked, validate);
}

std::string PlistBackupStore::backupAndRemove(const Location& location,
                                              const PrivilegedOperationPolicy::CheckedFile* checked,
                                              const std::function<void(std::string_view)>& validate) const {
    // Validation, name check and backup all work on this one read, so they judge the same bytes.
    const Source source = openSource(location, checked);
    validate(source.file.bytes);
    // Here the name is checked after validate, on the name as opened.
    checkName(source.givenPath, source.file.name);
    const MadeBackup made = writeBackup(source);
    // The backup must hold the very bytes that were checked, or it is no way back.
    bool holdsThem = false;
    try {
        // Re-read through the backup folder's descriptor; any read failure leaves holdsThem false.
        holdsThem = support::Sha256::of(support::readFileAt(made.folder.get(), source.file.name,
                                                            maxPlistBytes)) == source.digest;
    } catch (const FileAccessError&) {
    }
    if (!holdsThem) {
        throw writeFailure("Backup konnte nicht geprüft werden:", made.path, EIO);
    }
    // Reached only once the copy is on disk and matches the digest.
    removeOriginal(source, made);
    return made.path;
}

void PlistBackupStore::removeOriginal(const Source& source, const MadeBackup& made) const {
    const ManagedFolder& folder = *source.folder;
    // May throw FileAccessError if the managed folder cannot be opened.
    const int folderFd = folder.descriptor();
    const std::string& name = source.file.name;
    const std::string replaced =
        "„" + source.givenPath + "“ wurde beim Entfernen ausgetauscht oder verändert";

    // Whatever the name holds moves in one step into the backup's folder, which nobody but us may
    // enter; there it is checked, and only the file that was read and backed up is deleted.
    const std::string staged = ".removing-" + name;
    // Into a folder of our own and a fresh name: nothing there to replace. A fallback that links and
    // then unlinks by name would reopen the very window this closes, so a plain rename stands in.
    int error = ::renameat2(folderFd, name.c_str(), made.folder.get(), staged.c_str(), RENAME_NOREPLACE) == 0
                    ? 0
                    : errno;
    // These errors mean the call or flag is unavailable; the plain rename then goes into the
    // store's own folder under a fresh name.
    if (error == EINVAL || error == ENOSYS) {
        error = ::renameat(folderFd, name.c_str(), made.folder.get(), staged.c_str()) == 0 ? 0 : errno;
    }
    if (error != 0) {
        // Any error but a cross-device move leaves the original in place and is reported.
        if (error != EXDEV) {
            throw FileAccessError(
                FileAccessError::Kind::writeFailed,
                "„" + source.givenPath + "“ konnte nicht entfernt werden: " + describe(error), error);
        }
        // The store lies on another file system: check the name, then remove it. Between the two a
        // swap remains possible, a short window instead of none.
        if (!folder.stillHolds(source.file)) {
            throw PlistReplacedError(replaced + "; nichts entfernt.");
        }
        if (::unlinkat(folderFd, name.c_str(), 0) != 0) {
            const int unlinkError = errno;
            throw FileAccessError(
                FileAccessError::Kind::writeFailed,
                "„" + source.givenPath + "“ konnte nicht entfernt werden: " + describe(unlinkError),
                unlinkError);
        }
        // Makes the removal durable; failures are ignored.
        folder.sync();
        return;
    }

    bool same = false;
    try {
        struct stat status {};
        const std::string bytes = support::readFileAt(made.folder.get(), staged, maxPlistBytes, &status);
        // Both identity and content must match: same inode with changed bytes also counts as
        // replaced.
        same = status.st_dev == source.file.device && status.st_ino == source.file.inode &&
               support::Sha256::of(bytes) == source.digest;
    } catch (const FileAccessError&) {
        // A link, a folder or anything else that is no regular file: not the one that was checked.
    }
    if (same) {
        ::unlinkat(made.folder.get(), staged.c_str(), 0);
        // The entry that went away is in the managed folder, so that folder is synced.
        folder.sync();
        return;
    }
    // Puts the unexpected file back under its name without replacing whatever may have appeared
    // there since.
    if (support::renameNoReplace(made.folder.get(), staged, folderFd, name) == 0) {
        throw PlistReplacedError(replaced + "; sie bleibt an ihrem Platz, nichts entfernt.");
    }
    // If putting it back failed, the message gives where the file now lies in the store.
    throw PlistReplacedError(replaced + "; die vorgefundene Datei liegt jetzt unter " +
                             joined(parentOf(made.path), staged) + ".");
}

std::string PlistBackupStore::restore(const std::string& backupPath) const {
    const auto outside = [&backupPath] { return BackupError(BackupError::Kind::outsideStore, backupPath); };
    // Empty, relative, slash-ending paths and paths with an embedded NUL are all refused before
    // anything is looked up.
    if (backupPath.empty() || backupPath.back() == '/' || backupPath.front() != '/' ||
        backupPath.find('\0') != std::string::npos) {
        throw outside();
    }
    const std::string standard = PrivilegedOperationPolicy::standardized(backupPath);
    const auto host = systemRoot_->resolveParent(standard);
    struct stat status {};
    // The backup path itself must be a regular file and not a link.
    if (!host || ::lstat(host->c_str(), &status) != 0 || S_ISLNK(status.st_mode) ||
        !S_ISREG(status.st_mode)) {
        throw outside();
    }
    const auto resolvedBackup = systemRoot_->realPath(standard);
    const std::string resolved = resolvedRoot();
    // The trailing slash stops "/store" from also accepting "/storeX/…".
    const std::string prefix = resolved.ends_with('/') ? resolved : resolved + "/";
    if (!resolvedBackup || !resolvedBackup->starts_with(prefix)) {
        throw outside();
    }
    const std::string rest = resolvedBackup->substr(prefix.size());
    std::vector<std::string> components;
    for (std::size_t start = 0;;) {
        const auto slash = rest.find('/', start);
        components.push_back(
            rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    // Only root/stamp/sub/name is a backup: "stamp/LaunchAgents/a.b.plist" splits into three
    // parts, and anything deeper or shallower is refused.
    if (components.size() != 3 || !isStampName(components[0])) {
        throw outside();
    }
    const std::string& stamp = components[0];
    const std::string& sub = components[1];
    const std::string& fileName = components[2];
    if (!fileName.ends_with(plistSuffix) ||
        !isRestorableLabel(fileName.substr(0, fileName.size() - plistSuffix.size()))) {
        throw outside();
    }
    // Unique by the constructor's check, so at most one directory matches.
    const auto target =
        std::find_if(managedDirectories_.begin(), managedDirectories_.end(),
                     [&sub](const std::string& directory) { return lastComponent(directory) == sub; });
    if (target == managedDirectories_.end()) {
        throw outside();
    }

    const std::string stampPath = joined(resolved, stamp);
    const std::string subPath = joined(stampPath, sub);
    if (const auto failing = untrustedLink({resolved, stampPath, subPath, *resolvedBackup})) {
        throw BackupError(BackupError::Kind::untrustedStore, *failing);
    }
    // Only the newest copy of this file can be restored.
    const auto newest = backups(sub, fileName);
    if (newest.empty() || newest.front() != *resolvedBackup) {
        throw BackupError(BackupError::Kind::superseded, backupPath);
    }

    // Read on the descriptor that is checked: a link or FIFO swapped in after the checks is refused.
    std::string bytes;
    try {
        const auto backupHost = systemRoot_->resolveParent(*resolvedBackup);
        if (!backupHost) {
            throw BackupError(BackupError::Kind::invalidContent, backupPath);
        }
        bytes = support::readFile(*backupHost, maxPlistBytes);
        const auto plist = support::PlistValue::parse(bytes);
        const std::string* label = plist.stringForKey("Label");
        // The content must be a dictionary with a string Label that would also be accepted by
        // name.
        if (!plist.isDictionary() || label == nullptr || !isRestorableLabel(*label)) {
            throw BackupError(BackupError::Kind::invalidContent, backupPath);
        }
    } catch (const BackupError&) {
        throw;
    } catch (const std::exception&) {
        throw BackupError(BackupError::Kind::invalidContent, backupPath);
    }

    // Written through the folder opened at the start, as a temporary file that is synced and then
    // renamed without replacing: the name holds nothing or the whole file, also after a crash.
    const std::string destination = joined(*target, fileName);
    // folders_ and managedDirectories_ share indices.
    const auto& folder = folders_[static_cast<std::size_t>(target - managedDirectories_.begin())];
    int folderFd = -1;
    try {
        folderFd = folder->descriptor();
    } catch (const FileAccessError& error) {
        throw writeFailure("Wiederherstellen fehlgeschlagen:", destination, error.errorNumber());
    }
    struct stat existing {};
    // Anything under the name, a link included, blocks the restore; nothing is overwritten.
    if (::fstatat(folderFd, fileName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        throw BackupError(BackupError::Kind::destinationExists, destination);
    }
    const std::string temporary = restoringName(fileName);
    // Left by a restore that was cut off, or planted: never followed, just gone.
    ::unlinkat(folderFd, temporary.c_str(), 0);
    {
        // O_EXCL with O_NOFOLLOW creates a new file and never opens one put there meanwhile.
        support::FileDescriptor fd(::openat(folderFd, temporary.c_str(),
                                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) {
            throw writeFailure("Wiederherstellen fehlgeschlagen:", destination, errno);
        }
        int error = support::writeAll(fd.get(), bytes);
        if (error == 0) {
            error = secureWrittenFile(fd.get());
        }
        if (error == 0 && ::fsync(fd.get()) != 0) {
            error = errno;
        }
        if (error != 0) {
            ::unlinkat(folderFd, temporary.c_str(), 0);
            throw writeFailure("Wiederherstellen fehlgeschlagen:", destination, error);
        }
    }
    // If the name appeared since the check above, EEXIST is reported as destinationExists and the
    // temporary file is removed.
    if (const int error = support::renameNoReplace(folderFd, temporary, folderFd, fileName); error != 0) {
        ::unlinkat(folderFd, temporary.c_str(), 0);
        if (error == EEXIST) {
            throw BackupError(BackupError::Kind::destinationExists, destination);
        }
        throw writeFailure("Wiederherstellen fehlgeschlagen:", destination, error);
    }
    // Makes the new name durable; the returned path is built on the managed directory's resolved
    // name.
    folder->sync();
    return destination;
}

}  // namespace velmora::shared
