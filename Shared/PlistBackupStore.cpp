#include "Shared/PlistBackupStore.hpp"

#include <dirent.h>
#include <fcntl.h>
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
    return {};
}

std::string lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joined(const std::string& base, std::string_view name) {
    return base.ends_with('/') ? base + std::string(name) : base + "/" + std::string(name);
}

// [0-9]{8}-[0-9]{6}-[0-9]{3}, the whole name.
bool isStampName(std::string_view name) {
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
        managedDirectories_.push_back(systemRoot_->realPath(standard).value_or(standard));
    }
    for (std::size_t i = 0; i < managedDirectories_.size(); ++i) {
        for (std::size_t j = i + 1; j < managedDirectories_.size(); ++j) {
            if (lastComponent(managedDirectories_[i]) == lastComponent(managedDirectories_[j])) {
                std::cerr << "PlistBackupStore: verwaltete Ordner mit gleichem Namen: "
                          << managedDirectories_[i] << ", " << managedDirectories_[j] << '\n';
                std::abort();
            }
        }
    }
}

PlistBackupStore PlistBackupStore::makeDefault(std::shared_ptr<const platform::SystemRoot> systemRoot) {
    return PlistBackupStore(std::move(systemRoot), std::string(defaultRoot),
                            {"/Library/LaunchAgents", "/Library/LaunchDaemons"}, false,
                            support::systemDateProvider());
}

PlistBackupStore PlistBackupStore::forUser(std::shared_ptr<const platform::SystemRoot> systemRoot,
                                           std::string root, const std::string& home) {
    return PlistBackupStore(std::move(systemRoot), std::move(root), {joined(home, "Library/LaunchAgents")},
                            true, support::systemDateProvider());
}

bool PlistBackupStore::isRestorableLabel(const std::string& label) const {
    try {
        PrivilegedOperationPolicy::validatedLabel(label);
    } catch (const PolicyViolation&) {
        return false;
    }
    return allowsAppleLabels_ || !AppleIdentifier::isApple(label);
}

std::string PlistBackupStore::folderName(support::Date date) {
    // Cut, not rounded, to the millisecond, as a date formatter does.
    const auto milliseconds = static_cast<long long>(std::floor(date.unixTime() * 1000.0));
    long long seconds = milliseconds / 1000;
    long long fraction = milliseconds % 1000;
    if (fraction < 0) {
        fraction += 1000;
        seconds -= 1;
    }
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    ::gmtime_r(&time, &utc);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d-%02d%02d%02d-%03lld", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
    return buffer;
}

std::string PlistBackupStore::resolvedRoot() const {
    const std::string standard = PrivilegedOperationPolicy::standardized(root_);
    return systemRoot_->realPath(standard).value_or(standard);
}

std::optional<std::string> PlistBackupStore::untrustedLink(const std::vector<std::string>& chain) const {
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

void PlistBackupStore::secureWrittenFile(const std::string& macPath, int fd) const {
    int error = 0;
    if (::fchmod(fd, 0644) != 0) {
        error = errno;
    } else if (::geteuid() == 0 && ::fchown(fd, 0, 0) != 0) {
        error = errno;
    }
    if (error != 0) {
        if (const auto host = systemRoot_->resolveParent(macPath)) {
            ::unlink(host->c_str());
        }
        throw writeFailure("Rechte konnten nicht gesetzt werden für", macPath, error);
    }
}

std::vector<std::string> PlistBackupStore::backups(const std::string& directoryName,
                                                   const std::string& fileName) const {
    const std::string resolved = resolvedRoot();
    std::vector<std::string> stamps;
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
    std::sort(stamps.begin(), stamps.end(), std::greater<>());

    std::vector<std::string> result;
    for (const std::string& stamp : stamps) {
        const std::string stampPath = joined(resolved, stamp);
        const std::string subPath = joined(stampPath, directoryName);
        const std::string filePath = joined(subPath, fileName);
        const auto host = systemRoot_->resolveParent(filePath);
        struct stat status {};
        if (!host || ::lstat(host->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        if (!untrustedLink({resolved, stampPath, subPath, filePath})) {
            result.push_back(filePath);
        }
    }
    return result;
}

void PlistBackupStore::prune(const std::string& directoryName, const std::string& fileName,
                             const std::string& keeping) const {
    std::vector<std::string> others = backups(directoryName, fileName);
    std::erase(others, keeping);
    if (others.size() < backupsKeptPerFile) {
        return;
    }
    for (std::size_t i = backupsKeptPerFile - 1; i < others.size(); ++i) {
        const auto file = systemRoot_->resolveParent(others[i]);
        if (!file || ::unlink(file->c_str()) != 0) {
            continue;
        }
        // rmdir removes only empty folders: one still holding another file's backup stays.
        const std::string sub = parentOf(others[i]);
        if (const auto subHost = systemRoot_->resolveParent(sub); subHost && ::rmdir(subHost->c_str()) == 0) {
            if (const auto stampHost = systemRoot_->resolveParent(parentOf(sub))) {
                ::rmdir(stampHost->c_str());
            }
        }
    }
}

std::string PlistBackupStore::backup(const std::string& path) const {
    const std::string standard = PrivilegedOperationPolicy::standardized(path);
    const std::string source =
        path.empty() || path.front() != '/' ? path : systemRoot_->realPath(standard).value_or(standard);
    const std::string directory = parentOf(source);
    if (std::find(managedDirectories_.begin(), managedDirectories_.end(), directory) ==
        managedDirectories_.end()) {
        throw BackupError(BackupError::Kind::notManaged, path);
    }
    const std::string fileName = lastComponent(source);
    if (!fileName.ends_with(plistSuffix) ||
        !isRestorableLabel(fileName.substr(0, fileName.size() - plistSuffix.size()))) {
        throw BackupError(BackupError::Kind::unrestorableName, path);
    }

    const std::string sub = lastComponent(directory);
    const std::string stamp = folderName(now_());

    // Every folder made on the way gets 0700, whatever the umask.
    const std::string standardRoot = PrivilegedOperationPolicy::standardized(root_);
    const std::string subFolder = joined(joined(standardRoot, stamp), sub);
    {
        std::vector<std::string> missing;
        for (std::string folder = subFolder; folder != "/"; folder = parentOf(folder)) {
            const auto host = systemRoot_->resolve(folder);
            struct stat status {};
            if (host && ::stat(host->c_str(), &status) == 0) {
                break;
            }
            missing.push_back(folder);
        }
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
    }

    const std::string copyPath = joined(subFolder, fileName);
    std::string bytes;
    try {
        const auto sourceHost = systemRoot_->resolveParent(source);
        if (!sourceHost) {
            throw FileAccessError(FileAccessError::Kind::notFound, "Die Datei " + path + " existiert nicht.",
                                  ENOENT);
        }
        bytes = support::readFile(*sourceHost, maxPlistBytes);
    } catch (const FileAccessError& error) {
        // The host path in the message would mean nothing to the user.
        throw FileAccessError(error.kind(), "Die Datei " + path + " konnte nicht gelesen werden.",
                              error.errorNumber());
    }
    const auto copyHost = systemRoot_->resolveParent(copyPath);
    if (!copyHost) {
        throw writeFailure("Backup konnte nicht angelegt werden:", copyPath, EINVAL);
    }
    {
        // Exclusive: a backup of the same file in the same millisecond must not be overwritten.
        support::FileDescriptor fd(
            ::open(copyHost->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            throw writeFailure("Backup konnte nicht angelegt werden:", copyPath, errno);
        }
        if (const int error = support::writeAll(fd.get(), bytes); error != 0) {
            ::unlink(copyHost->c_str());
            throw writeFailure("Backup konnte nicht geschrieben werden:", copyPath, error);
        }
        secureWrittenFile(copyPath, fd.get());
    }

    // A copy that restore() would refuse is no backup at all, and the caller is about to delete the
    // original on the strength of it: check the same chain now and keep the original if it fails.
    const std::string resolved = resolvedRoot();
    const std::string resolvedStamp = joined(resolved, stamp);
    const std::string resolvedSub = joined(resolvedStamp, sub);
    const std::string resolvedCopy = joined(resolvedSub, fileName);
    if (const auto failing = untrustedLink({resolved, resolvedStamp, resolvedSub, resolvedCopy})) {
        ::unlink(copyHost->c_str());
        throw BackupError(BackupError::Kind::untrustedStore, *failing);
    }

    prune(sub, fileName, resolvedCopy);
    return joined(joined(joined(root_, stamp), sub), fileName);
}

std::string PlistBackupStore::restore(const std::string& backupPath) const {
    const auto outside = [&backupPath] { return BackupError(BackupError::Kind::outsideStore, backupPath); };
    if (backupPath.empty() || backupPath.back() == '/' || backupPath.front() != '/' ||
        backupPath.find('\0') != std::string::npos) {
        throw outside();
    }
    const std::string standard = PrivilegedOperationPolicy::standardized(backupPath);
    const auto host = systemRoot_->resolveParent(standard);
    struct stat status {};
    if (!host || ::lstat(host->c_str(), &status) != 0 || S_ISLNK(status.st_mode) ||
        !S_ISREG(status.st_mode)) {
        throw outside();
    }
    const auto resolvedBackup = systemRoot_->realPath(standard);
    const std::string resolved = resolvedRoot();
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
        if (!plist.isDictionary() || label == nullptr || !isRestorableLabel(*label)) {
            throw BackupError(BackupError::Kind::invalidContent, backupPath);
        }
    } catch (const BackupError&) {
        throw;
    } catch (const std::exception&) {
        throw BackupError(BackupError::Kind::invalidContent, backupPath);
    }

    const std::string destination = joined(*target, fileName);
    const auto destinationHost = systemRoot_->resolveParent(destination);
    if (!destinationHost) {
        throw writeFailure("Wiederherstellen fehlgeschlagen:", destination, EINVAL);
    }
    struct stat existing {};
    if (::lstat(destinationHost->c_str(), &existing) == 0) {
        throw BackupError(BackupError::Kind::destinationExists, destination);
    }
    support::FileDescriptor fd(
        ::open(destinationHost->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        if (errno == EEXIST) {
            throw BackupError(BackupError::Kind::destinationExists, destination);
        }
        throw writeFailure("Wiederherstellen fehlgeschlagen:", destination, errno);
    }
    if (const int error = support::writeAll(fd.get(), bytes); error != 0) {
        ::unlink(destinationHost->c_str());
        throw writeFailure("Wiederherstellen fehlgeschlagen:", destination, error);
    }
    secureWrittenFile(destination, fd.get());
    return destination;
}

}  // namespace velmora::shared
