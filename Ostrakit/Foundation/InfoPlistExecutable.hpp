#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Support/PlistValue.hpp"
#include "Support/Sha256.hpp"

struct stat;

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// What a bundle's Info.plist says of its main executable: its "CFBundleExecutable" entry. An unreadable,
// empty or malformed file, or one that holds no dictionary, says nothing, like a missing entry.
//
// The same Info.plist is asked about several times in a scan (the inventory, the signing inspections
// of the inventory and of the application resolver, the deep check), and parsing it is the costly
// part. So the answer for a file read from disk is remembered under the file's identity (device,
// inode, size, modification and change time) once the file has settled, and a file with the same
// identity is not read again: every rewrite moves the change time. Bytes already read and hashed are
// remembered under their digest.
struct InfoPlistExecutable {
    enum class Entry { missing, text, otherType };

    Entry entry = Entry::missing;
    // The name, for a text entry (possibly empty).
    std::string name;

    // From the bytes of the file; none when nothing could be read.
    static InfoPlistExecutable ofBytes(const std::optional<std::string>& bytes);
    // The same for bytes whose SHA-256 digest is known (a deep check hashes every file it reads): the
    // answer is remembered under the digest, which names the content itself.
    static InfoPlistExecutable ofBytes(const std::string& bytes,
                                       const velmora::support::Sha256::Digest& digest);
    // From the file open at `fd` (opened for reading without blocking), read as readRegularFile reads
    // it, unless a file of the same identity was read before.
    static InfoPlistExecutable ofOpenFile(int fd);
    // What a file of this identity (its status, as lstat or fstat give it) was read to say before, so
    // that a caller who has looked at the file need not open it; none when no such file was read.
    static std::optional<InfoPlistExecutable> known(const struct stat& status);
    // From the file at a Mac path, opened as readRegularFile opens it.
    static InfoPlistExecutable ofFile(const velmora::platform::SystemRoot& root, std::string_view path);

    // From the parsed dictionary of the file.
    static InfoPlistExecutable ofDictionary(const velmora::support::PlistValue::Dictionary& info);
    // From what PlistValue::tryParse made of the file's bytes (none: no property list).
    static InfoPlistExecutable ofParsed(const std::optional<velmora::support::PlistValue>& parsed);
    // For a reader that parses the file anyway: remembers what the file open at `fd` says, read since
    // `before` was taken from it, under the same rules as ofOpenFile.
    static void remember(int fd, const struct stat& before, const InfoPlistExecutable& executable);

    friend bool operator==(const InfoPlistExecutable&, const InfoPlistExecutable&) = default;
};

}  // namespace ostrakit
