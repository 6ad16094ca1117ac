#include "Ostrakit/Foundation/InfoPlistExecutable.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "Ostrakit/Foundation/BundleLayout.hpp"
#include "Platform/SettledFile.hpp"
#include "Support/FileDescriptor.hpp"
#include "Support/PlistValue.hpp"

namespace ostrakit {

namespace {

struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    static FileKey of(const struct stat& info) {
        return {info.st_dev,          info.st_ino,         info.st_size,        info.st_mtim.tv_sec,
                info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
    }
    friend bool operator==(const FileKey&, const FileKey&) = default;
};

struct FileKeyHash {
    std::size_t operator()(const FileKey& key) const {
        std::size_t hash = std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(key.inode));
        for (const std::int64_t part :
             {static_cast<std::int64_t>(key.device), static_cast<std::int64_t>(key.size),
              key.modifiedNanoseconds, key.changedSeconds, key.changedNanoseconds}) {
            hash = hash * 1'000'003 ^ std::hash<std::int64_t>{}(part);
        }
        return hash;
    }
};

struct DigestHash {
    std::size_t operator()(const velmora::support::Sha256::Digest& digest) const {
        std::size_t hash = 0;
        for (std::size_t index = 0; index < sizeof hash; ++index) {
            hash = hash << 8 | digest[index];
        }
        return hash;
    }
};

// Far more Info.plist files than a Mac holds; when full it starts afresh rather than keep an order.
template <class Key, class Hash>
class RememberedEntries {
  public:
    std::optional<InfoPlistExecutable> find(const Key& key) {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(key);
        if (found == entries_.end()) {
            return std::nullopt;
        }
        return found->second;
    }

    void store(const Key& key, const InfoPlistExecutable& executable) {
        std::lock_guard lock(mutex_);
        if (entries_.size() >= capacity) {
            entries_.clear();
        }
        entries_.insert_or_assign(key, executable);
    }

  private:
    static constexpr std::size_t capacity = 16'384;
    std::mutex mutex_;
    std::unordered_map<Key, InfoPlistExecutable, Hash> entries_;
};

// Never destroyed: threads may still ask while the process exits.
RememberedEntries<FileKey, FileKeyHash>& remembered() {
    static auto* entries = new RememberedEntries<FileKey, FileKeyHash>;
    return *entries;
}

RememberedEntries<velmora::support::Sha256::Digest, DigestHash>& rememberedByDigest() {
    static auto* entries = new RememberedEntries<velmora::support::Sha256::Digest, DigestHash>;
    return *entries;
}

}  // namespace

InfoPlistExecutable InfoPlistExecutable::ofParsed(const std::optional<velmora::support::PlistValue>& parsed) {
    InfoPlistExecutable executable;
    if (!parsed || !parsed->isDictionary()) {
        return executable;
    }
    const auto& info = *parsed->dictionary();
    const auto found = info.find("CFBundleExecutable");
    if (found == info.end()) {
        return executable;
    }
    if (const std::string* name = found->second.string()) {
        executable.entry = Entry::text;
        executable.name = *name;
    } else {
        executable.entry = Entry::otherType;
    }
    return executable;
}

InfoPlistExecutable InfoPlistExecutable::ofBytes(const std::optional<std::string>& bytes) {
    if (!bytes) {
        return {};
    }
    return ofParsed(velmora::support::PlistValue::tryParse(*bytes));
}

InfoPlistExecutable InfoPlistExecutable::ofBytes(const std::string& bytes,
                                                 const velmora::support::Sha256::Digest& digest) {
    if (auto known = rememberedByDigest().find(digest)) {
        return std::move(*known);
    }
    InfoPlistExecutable executable = ofBytes(std::optional<std::string>(bytes));
    rememberedByDigest().store(digest, executable);
    return executable;
}

InfoPlistExecutable InfoPlistExecutable::ofOpenFile(int fd) {
    struct stat before {};
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
        return {};
    }
    const FileKey key = FileKey::of(before);
    if (auto known = remembered().find(key)) {
        return std::move(*known);
    }
    InfoPlistExecutable executable = ofBytes(readRegularFile(fd, BundleLayout::propertyListBytesLimit));
    remember(fd, before, executable);
    return executable;
}

void InfoPlistExecutable::remember(int fd, const struct stat& before, const InfoPlistExecutable& executable) {
    // Kept only for a regular file that had settled and did not change while it was read.
    struct stat after {};
    if (S_ISREG(before.st_mode) && velmora::platform::isSettledFile(before) && ::fstat(fd, &after) == 0 &&
        FileKey::of(after) == FileKey::of(before)) {
        remembered().store(FileKey::of(before), executable);
    }
}

InfoPlistExecutable InfoPlistExecutable::ofFile(const velmora::platform::SystemRoot& root,
                                                std::string_view path) {
    const velmora::support::FileDescriptor fd = openForReading(root, path);
    return fd.valid() ? ofOpenFile(fd.get()) : InfoPlistExecutable{};
}

}  // namespace ostrakit
