#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "Support/Date.hpp"
#include "Support/JsonCoding.hpp"

struct stat;

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// A few status fields of a file-system item that change whenever it is replaced or modified. Taken
// fingerprints have all four fields; absent ones come only from stored records.
struct FileFingerprint {
    std::optional<velmora::support::Date> modified;
    // The inode number.
    std::optional<std::uint64_t> fileNumber;
    std::optional<velmora::support::Date> statusChanged;
    std::optional<std::int64_t> size;

    // The item at a Mac path itself, a final symbolic link not followed: modification time, inode,
    // status-change time and size from one lstat. Absent when the item cannot be examined.
    static std::optional<FileFingerprint> ofItem(const velmora::platform::SystemRoot& root,
                                                 std::string_view macPath);
    // The same from a status the caller took itself (lstat, or fstat of the item opened without
    // following a link).
    static FileFingerprint ofStatus(const struct stat& status);

    // What every cache fingerprints, bundles and plain files alike. For a path whose last component
    // ends in ".app" (exactly; ".App" is a plain item) the times and size come from the bundle's
    // Contents/_CodeSignature/CodeResources, else its Contents/Info.plist, and the inode from the bundle
    // folder: so the fingerprint changes when the signature's resources (or, unsigned, the Info.plist)
    // change and when the folder is replaced by another one. A bundle with neither file, and every
    // other item, gets its own fingerprint.
    static std::optional<FileFingerprint> ofBundle(const velmora::platform::SystemRoot& root,
                                                   std::string_view macPath);
    // The same, with `linkFree` set when the answer itself proved the path canonical: a ".app" path
    // whose Contents/_CodeSignature folder was reached with no link, "." or ".." on the way (so the
    // bundle is a real folder with a real Contents folder, and realPath would give the path back).
    // False says only that nothing was proved.
    static std::optional<FileFingerprint> ofBundle(const velmora::platform::SystemRoot& root,
                                                   std::string_view macPath, bool& linkFree);
    // The same, with `sealIsRegular` set where `linkFree` is and the sealed-resources file it reached is
    // a regular file.
    static std::optional<FileFingerprint> ofBundle(const velmora::platform::SystemRoot& root,
                                                   std::string_view macPath, bool& linkFree,
                                                   bool& sealIsRegular);

    // Lenient comparison for fingerprints of different age: modification date and file number must be
    // equal (absent only to absent); status-change time and size count only where both sides have them.
    bool matches(const FileFingerprint& other) const;

    // Exact equality of all four fields; what the caches use.
    friend bool operator==(const FileFingerprint&, const FileFingerprint&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::FileFingerprint> {
    std::size_t operator()(const ostrakit::FileFingerprint& value) const;
};

// Stored as {"modified"?, "fileNumber"?, "statusChanged"?, "size"?}; any subset decodes.
template <>
struct velmora::support::JsonCoding<ostrakit::FileFingerprint> {
    static Json encode(const ostrakit::FileFingerprint& value);
    static ostrakit::FileFingerprint decode(const JsonDecoder& decoder);
};
