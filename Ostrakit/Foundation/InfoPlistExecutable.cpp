/*
 * Answers what a bundle's Info.plist says under "CFBundleExecutable", reading and parsing a file
 * only when no earlier answer applies. ofFile opens the path, ofOpenFile takes the file's status
 * and asks the identity cache through known, and only on a miss reads the bytes and passes them
 * down ofBytes, ofParsed and ofDictionary. remember then stores the answer under the status taken
 * before the read. A second cache keys answers by SHA-256 digest for callers that already hold the
 * bytes. Both caches are process-wide and mutex-guarded, and are emptied whole when full.
 */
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

using velmora::platform::FileVersion;
using velmora::platform::FileVersionHash;

// Folds the digest's first sizeof(std::size_t) bytes into the hash, for example 8 bytes on a
// 64-bit build. SHA-256 output is evenly spread, so these leading bytes are enough.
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
    // Returns a copy made under the lock, so the caller never holds a reference into a map that
    // another thread may clear.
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
        // Once 16,384 entries are held, every store clears the map first, even one that would only
        // replace an existing key. The map therefore never exceeds the capacity.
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
RememberedEntries<FileVersion, FileVersionHash>& remembered() {
    static auto* entries = new RememberedEntries<FileVersion, FileVersionHash>;
    return *entries;
}

// Keyed by content rather than by file identity, so identical bytes from different files share one
// answer.
RememberedEntries<velmora::support::Sha256::Digest, DigestHash>& rememberedByDigest() {
    static auto* entries = new RememberedEntries<velmora::support::Sha256::Digest, DigestHash>;
    return *entries;
}

}  // namespace

InfoPlistExecutable InfoPlistExecutable::ofDictionary(const velmora::support::PlistValue::Dictionary& info) {
    InfoPlistExecutable executable;
    // With no such key, the result stays missing and the name stays empty.
    const auto found = info.find("CFBundleExecutable");
    if (found == info.end()) {
        return executable;
    }
    // string() gives a pointer only for a string value. A number, array or other type becomes
    // otherType with an empty name.
    if (const std::string* name = found->second.string()) {
        executable.entry = Entry::text;
        executable.name = *name;
    } else {
        executable.entry = Entry::otherType;
    }
    return executable;
}

InfoPlistExecutable InfoPlistExecutable::ofParsed(const std::optional<velmora::support::PlistValue>& parsed) {
    // No parse result, or a top level that is not a dictionary, gives the default missing answer.
    if (!parsed || !parsed->isDictionary()) {
        return {};
    }
    return ofDictionary(*parsed->dictionary());
}

InfoPlistExecutable InfoPlistExecutable::ofBytes(const std::optional<std::string>& bytes) {
    if (!bytes) {
        return {};
    }
    return ofParsed(velmora::support::PlistValue::tryParse(*bytes));
}

InfoPlistExecutable InfoPlistExecutable::ofBytes(const std::string& bytes,
                                                 const velmora::support::Sha256::Digest& digest) {
    // A missing answer is stored too, so the same unusable bytes are not parsed again.
    if (auto known = rememberedByDigest().find(digest)) {
        return std::move(*known);
    }
    InfoPlistExecutable executable = ofBytes(std::optional<std::string>(bytes));
    rememberedByDigest().store(digest, executable);
    return executable;
}

std::optional<InfoPlistExecutable> InfoPlistExecutable::known(const struct stat& status) {
    // Only regular files are ever stored, so any other kind of status is answered with none
    // without a look-up.
    if (!S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return remembered().find(FileVersion::of(status));
}

InfoPlistExecutable InfoPlistExecutable::ofOpenFile(int fd) {
    struct stat before {};
    // A failed fstat or a non-regular file gives missing and is not remembered.
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
        return {};
    }
    if (auto answer = known(before)) {
        return std::move(*answer);
    }
    // Bytes that cannot be read within the limit arrive as none and give missing, which remember
    // may still store.
    InfoPlistExecutable executable = ofBytes(readRegularFile(fd, BundleLayout::propertyListBytesLimit));
    remember(fd, before, executable);
    return executable;
}

void InfoPlistExecutable::remember(int fd, const struct stat& before, const InfoPlistExecutable& executable) {
    // Kept only for a regular file that had settled and did not change while it was read.
    struct stat after {};
    // Comparing the file version after the read with the one before catches a rewrite during the
    // read. The answer is stored under the earlier version.
    if (S_ISREG(before.st_mode) && velmora::platform::isSettledFile(before) && ::fstat(fd, &after) == 0 &&
        FileVersion::of(after) == FileVersion::of(before)) {
        remembered().store(FileVersion::of(before), executable);
    }
}

InfoPlistExecutable InfoPlistExecutable::ofFile(const velmora::platform::SystemRoot& root,
                                                std::string_view path) {
    const velmora::support::FileDescriptor fd = openForReading(root, path);
    // A path that cannot be opened gives missing, and nothing is cached for it.
    return fd.valid() ? ofOpenFile(fd.get()) : InfoPlistExecutable{};
}

}  // namespace ostrakit
