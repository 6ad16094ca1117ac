/*
 * Keeps one suite's preference property list in memory, in step with its file. Each public call
 * takes the mutex and first runs refreshLocked, which compares a stat stamp of the file with the
 * one from the last read and parses again only when they differ. set builds the new dictionary on
 * a copy, serializes it, commits it to memory and only then writes. An unreadable file is renamed
 * aside before that write, and the stamp is retaken afterwards. Failures after the commit are
 * logged, not thrown.
 */
#include "Platform/UserDefaults.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "Platform/MacPathText.hpp"
#include "Support/FileIO.hpp"
#include "Support/SystemErrorText.hpp"

namespace velmora::platform {

namespace fs = std::filesystem;
using support::PlistValue;

namespace {

bool isValidSuiteName(const std::string& name) {
    // A slash would turn the name into a path into another folder, and a NUL would cut the path
    // short at the system call.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// "20250102T101112" in UTC: sorts by time and needs no characters a file name might object to.
std::string markerTime(support::Date date) {
    double unix = date.unixTime();
    // A NaN or infinite time falls back to second 0 of the Unix epoch rather than going through an
    // undefined conversion.
    std::time_t seconds = std::isfinite(unix) ? static_cast<std::time_t>(std::floor(unix)) : 0;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &parts);
    return text;
}

}  // namespace

bool UserDefaults::FileStamp::operator==(const FileStamp& other) const {
    // Nanoseconds count too, so two same-size writes within one second still differ, and the
    // device and inode catch a file replaced by rename.
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

support::Logger UserDefaults::defaultLogger() {
    return support::Logger("de.quenlid.Velmora", "defaults");
}

UserDefaults::UserDefaults(SystemRoot root, std::string suiteName, support::Logger logger,
                           support::DateProvider now)
    : root_(std::move(root)),
      suiteName_(std::move(suiteName)),
      logger_(std::move(logger)),
      now_(std::move(now)) {
    // This check runs before the home directory is looked up, so an invalid name fails with
    // invalidSuiteName even when there is no console user.
    if (!isValidSuiteName(suiteName_)) {
        throw UserDefaultsError(UserDefaultsError::Kind::invalidSuiteName,
                                "„" + suiteName_ + "“ ist kein gültiger Name für Einstellungen.");
    }
    try {
        homeDirectory_ = root_.homeDirectory();
    } catch (const SystemRootError& error) {
        throw UserDefaultsError(UserDefaultsError::Kind::consoleUserUnknown, error.what());
    }
    std::string home = homeDirectory_;
    // Trailing slashes are dropped and a home of "/" becomes empty. So "/Users/u/" gives
    // "/Users/u/Library/Preferences/<suite>.plist", "/" gives
    // "/Library/Preferences/<suite>.plist", and no slash is ever doubled.
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    macPath_ = (home == "/" ? "" : home) + "/Library/Preferences/" + suiteName_ + ".plist";
}

std::shared_ptr<UserDefaults> UserDefaults::open(SystemRoot root, std::string suiteName,
                                                 support::Logger logger, support::DateProvider now) {
    // Only UserDefaultsError is turned into nullptr; any other exception from construction still
    // propagates.
    try {
        return std::make_shared<UserDefaults>(std::move(root), std::move(suiteName), std::move(logger),
                                              std::move(now));
    } catch (const UserDefaultsError&) {
        return nullptr;
    }
}

std::string UserDefaults::displayPath() const {
    // With home "/Users/u" this shows "~/Library/Preferences/<suite>.plist". A home of "/" is
    // never abbreviated, since every path starts with it.
    if (macPath_.rfind(homeDirectory_, 0) == 0 && homeDirectory_.size() > 1) {
        return "~" + macPath_.substr(homeDirectory_.size());
    }
    return macPath_;
}

UserDefaults::FileStamp UserDefaults::stampOf(const fs::path& host) {
    FileStamp stamp;
    struct stat status {};
    // lstat stamps a symbolic link itself, not its target. Any failure, a missing file included,
    // yields a stamp with exists false and zeroed fields.
    if (::lstat(host.c_str(), &status) != 0) {
        return stamp;
    }
    stamp.exists = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modified = status.st_mtim;
    stamp.changed = status.st_ctim;
    return stamp;
}

void UserDefaults::refreshLocked() const {
    auto host = root_.resolve(macPath_);
    FileStamp stamp = host ? stampOf(*host) : FileStamp{};
    // Any difference from the stored stamp drops the cache and starts over, including a file that
    // appeared or vanished.
    if (loaded_ && stamp == stamp_) {
        return;
    }
    loaded_ = true;
    stamp_ = stamp;
    values_.clear();
    unreadable_ = false;
    if (!stamp.exists) {
        return;
    }

    std::string problem;
    try {
        // A top-level value that is not a dictionary falls through and is reported as unreadable.
        PlistValue root = PlistValue::parse(support::readFile(*host, maxFileBytes));
        if (auto* dictionary = root.dictionary()) {
            values_ = std::move(*dictionary);
            return;
        }
        problem = "Die Datei enthält kein Verzeichnis von Einstellungen.";
    } catch (const support::FileAccessError& error) {
        if (error.kind() == support::FileAccessError::Kind::notFound) {
            // Replaced between the look and the read; the next access sees the new file.
            loaded_ = false;
            return;
        }
        problem = withMacPaths(root_, error.what());
    } catch (const support::PlistError& error) {
        problem = error.what();
    }
    // This is reached on a non-dictionary, a read error or a parse error. values_ stays empty, and
    // the flag makes the next write move the file aside rather than replace it.
    unreadable_ = true;
    logger_.error("Die Einstellungen „{}“ sind nicht lesbar und gelten als leer: {}", displayPath(), problem);
}

bool UserDefaults::moveUnreadableAsideLocked(const fs::path& host) {
    const std::string base = host.string() + ".unreadable-" + markerTime(now_());
    std::string target = base;
    // The loop tries the base name, then base-2 up to base-100, and takes the first for which
    // access reports ENOENT. Any other access error counts as taken, and after 100 names the move
    // is abandoned.
    for (int attempt = 2; ::access(target.c_str(), F_OK) == 0 || errno != ENOENT; ++attempt) {
        if (attempt > 100) {
            return false;
        }
        target = base + "-" + std::to_string(attempt);
    }
    if (::rename(host.c_str(), target.c_str()) != 0) {
        logger_.error("Die unlesbaren Einstellungen „{}“ können nicht beiseitegelegt werden: {}",
                      displayPath(), velmora::support::systemErrorDescription(errno));
        return false;
    }
    logger_.error("Die unlesbaren Einstellungen „{}“ wurden als „{}“ aufbewahrt.", displayPath(),
                  fs::path(target).filename().string());
    return true;
}

std::optional<PlistValue> UserDefaults::object(std::string_view key) const {
    std::lock_guard lock(mutex_);
    refreshLocked();
    auto found = values_.find(std::string(key));
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void UserDefaults::set(std::optional<PlistValue> value, std::string_view key) {
    std::lock_guard lock(mutex_);
    refreshLocked();

    // Edits go to a copy, so a value that cannot be serialized leaves values_ untouched.
    PlistValue::Dictionary updated = values_;
    if (value) {
        updated.insert_or_assign(std::string(key), std::move(*value));
    } else {
        updated.erase(std::string(key));
    }
    // Also covers removing a key from an unreadable file (which reads as empty): nothing to write,
    // so nothing to move aside.
    if (updated == values_) {
        return;
    }

    std::string bytes;
    try {
        bytes = PlistValue(updated).serialize(fileFormat);
    } catch (const support::PlistError& error) {
        std::string shownKey(key);
        std::replace(shownKey.begin(), shownKey.end(), '\0', ' ');
        logger_.error("Der Wert für „{}“ lässt sich nicht in „{}“ speichern: {}", shownKey, displayPath(),
                      error.what());
        return;
    }
    // The value is committed before any write. From here on it is visible to this process even
    // when the path does not resolve, the move aside fails or the write fails.
    values_ = std::move(updated);

    auto host = root_.resolve(macPath_);
    if (!host) {
        logger_.error("Die Einstellungen „{}“ können nicht gespeichert werden: Der Pfad ist nicht auflösbar.",
                      displayPath());
        return;
    }
    // unreadable_ is cleared only after a successful move. A failed move leaves it set, so the
    // next set tries again and the file is never overwritten.
    if (unreadable_) {
        if (!moveUnreadableAsideLocked(*host)) {
            return;
        }
        unreadable_ = false;
    }
    try {
        std::error_code error;
        fs::create_directories(host->parent_path(), error);
        // A folder error is recast as FileAccessError, so the single catch below logs it like a
        // failed write.
        if (error) {
            throw support::FileAccessError(support::FileAccessError::Kind::writeFailed,
                                           "Der Ordner „" + host->parent_path().string() +
                                               "“ kann nicht angelegt werden: " + error.message(),
                                           error.value());
        }
        support::writeFileAtomically(*host, bytes, 0600);
        // The stamp of the file just written becomes the cache's stamp, so the next refreshLocked
        // keeps values_ instead of reparsing this process's own output.
        stamp_ = stampOf(*host);
    } catch (const support::FileAccessError& error) {
        logger_.error("Die Einstellungen „{}“ können nicht gespeichert werden: {}", displayPath(),
                      withMacPaths(root_, error.what()));
    }
}

}  // namespace velmora::platform
