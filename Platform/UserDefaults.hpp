#pragma once

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Platform/SettingsStore.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/Clock.hpp"
#include "Support/Log.hpp"
#include "Support/PlistValue.hpp"

namespace velmora::platform {

class UserDefaultsError : public std::runtime_error {
  public:
    enum class Kind {
        // Empty, a path rather than a name, or with a NUL byte.
        invalidSuiteName,
        consoleUserUnknown,
    };

    UserDefaultsError(Kind kind, std::string message) : std::runtime_error(std::move(message)), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// The user defaults of one suite ("de.quenlid.Velmora"): the property list
// ~/Library/Preferences/<suite>.plist of the console user in the system root.
//
// Every read first checks whether the file changed on disk (device, inode, size, change times) and
// reads it again if so, because other processes (the `defaults` tool) write it too. Writes go to a
// temporary file renamed over the old one, in the binary format the Mac's preference daemon writes.
// A file that cannot be read as a dictionary counts as empty; it is never overwritten: the first write
// moves it aside as "<suite>.plist.unreadable-<UTC time>" and logs that. A write that fails is logged
// and the value stays in memory for this process, as the platform's store keeps it.
// Safe to use from any thread.
class UserDefaults final : public SettingsStore {
  public:
    static constexpr support::PlistFormat fileFormat = support::PlistFormat::binary;
    static constexpr std::size_t maxFileBytes = 16 * 1024 * 1024;

    // Throws UserDefaultsError.
    UserDefaults(SystemRoot root, std::string suiteName, support::Logger logger = defaultLogger(),
                 support::DateProvider now = support::systemDateProvider());

    // Absent when the suite cannot be opened (an invalid name, no console user).
    static std::shared_ptr<UserDefaults> open(SystemRoot root, std::string suiteName,
                                              support::Logger logger = defaultLogger(),
                                              support::DateProvider now = support::systemDateProvider());

    // The platform layer lies below the shared identity; this is the same subsystem, category "defaults".
    static support::Logger defaultLogger();

    std::optional<support::PlistValue> object(std::string_view key) const override;
    void set(std::optional<support::PlistValue> value, std::string_view key) override;

    const std::string& suiteName() const { return suiteName_; }
    // "/Users/<name>/Library/Preferences/<suite>.plist"
    const std::string& macPath() const { return macPath_; }

  private:
    struct FileStamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        bool operator==(const FileStamp& other) const;
    };

    void refreshLocked() const;
    bool moveUnreadableAsideLocked(const std::filesystem::path& host);
    std::string displayPath() const;
    static FileStamp stampOf(const std::filesystem::path& host);

    SystemRoot root_;
    std::string suiteName_;
    std::string macPath_;
    std::string homeDirectory_;
    support::Logger logger_;
    support::DateProvider now_;

    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    mutable FileStamp stamp_;
    mutable support::PlistValue::Dictionary values_;
    // The file on disk holds something that is not a dictionary; it must be kept before any write.
    mutable bool unreadable_ = false;
};

}  // namespace velmora::platform
