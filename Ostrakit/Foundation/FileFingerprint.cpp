/*
 * Builds fingerprints from lstat-style status records, and compares, hashes and stores them as
 * JSON. Every route ends in fingerprintOf, which copies the modification time, inode,
 * status-change time and size. The shorter ofBundle overloads pass throwaway flags to the fullest
 * one. That overload tries descriptor-relative fstatat calls first for ".app" paths and falls back
 * to path-based ofItem lookups. matches compares leniently, while the hash and the JSON coding
 * carry all four optional fields.
 */
#include "Ostrakit/Foundation/FileFingerprint.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "Ostrakit/Foundation/PathComponents.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/FileDescriptor.hpp"
#include "Support/Hasher.hpp"

namespace ostrakit {

namespace {

// Nanoseconds become a fraction of a second: for example, 12 s and 500,000,000 ns give 12.5.
velmora::support::Date dateOf(const struct timespec& time) {
    return velmora::support::Date::fromUnixTime(static_cast<double>(time.tv_sec) +
                                                static_cast<double>(time.tv_nsec) / 1'000'000'000.0);
}

FileFingerprint fingerprintOf(const struct stat& status) {
    return FileFingerprint{
        .modified = dateOf(status.st_mtim),
        .fileNumber = static_cast<std::uint64_t>(status.st_ino),
        .statusChanged = dateOf(status.st_ctim),
        .size = static_cast<std::int64_t>(status.st_size),
    };
}

}  // namespace

std::optional<FileFingerprint> FileFingerprint::ofItem(const velmora::platform::SystemRoot& root,
                                                       std::string_view macPath) {
    struct stat status {};
    // The root maps the Mac path and performs the lstat; a false answer gives absent.
    if (!root.lstat(macPath, status)) {
        return std::nullopt;
    }
    return fingerprintOf(status);
}

FileFingerprint FileFingerprint::ofStatus(const struct stat& status) {
    return fingerprintOf(status);
}

std::optional<FileFingerprint> FileFingerprint::ofBundle(const velmora::platform::SystemRoot& root,
                                                         std::string_view macPath) {
    // The flag is discarded; this overload returns the fingerprint alone.
    bool linkFree = false;
    return ofBundle(root, macPath, linkFree);
}

std::optional<FileFingerprint> FileFingerprint::ofBundle(const velmora::platform::SystemRoot& root,
                                                         std::string_view macPath, bool& linkFree) {
    bool sealIsRegular = false;
    return ofBundle(root, macPath, linkFree, sealIsRegular);
}

std::optional<FileFingerprint> FileFingerprint::ofBundle(const velmora::platform::SystemRoot& root,
                                                         std::string_view macPath, bool& linkFree,
                                                         bool& sealIsRegular) {
    // Both flags are cleared first, so every answer other than the signature fast path leaves them
    // false, whatever the caller's variables held.
    linkFree = false;
    sealIsRegular = false;
    // Only an exact "app" extension takes the bundle routes.
    if (pathExtension(macPath) != "app") {
        return ofItem(root, macPath);
    }
    // The usual bundle in two questions: its signature folder, opened once with no link on the way,
    // answers for the seal in it and for the bundle itself two levels up. A bundle without a signature
    // folder is answered the same way from its Contents folder. Anything else takes the general way
    // below, which gives the same answer.
    const velmora::support::FileDescriptor signatureFolder(
        root.openLinkFree(macPath, "/Contents/_CodeSignature", O_PATH | O_DIRECTORY));
    if (signatureFolder.valid()) {
        struct stat own {};
        struct stat seal {};
        // Both lookups are relative to the opened signature folder, so the bundle and the seal are
        // read from the same tree the link-free open reached.
        if (::fstatat(signatureFolder.get(), "../..", &own, AT_SYMLINK_NOFOLLOW) == 0 &&
            ::fstatat(signatureFolder.get(), "CodeResources", &seal, AT_SYMLINK_NOFOLLOW) == 0) {
            FileFingerprint fingerprint = fingerprintOf(seal);
            // Times and size come from the seal, and the inode from the bundle folder two levels
            // up.
            fingerprint.fileNumber = static_cast<std::uint64_t>(own.st_ino);
            linkFree = true;
            sealIsRegular = S_ISREG(seal.st_mode);
            return fingerprint;
        }
    } else if (errno == ENOENT) {
        // No signature folder, or no Contents folder or no bundle at all: the Contents folder tells.
        const velmora::support::FileDescriptor contents(
            root.openLinkFree(macPath, "/Contents", O_PATH | O_DIRECTORY));
        struct stat own {};
        if (contents.valid() && ::fstatat(contents.get(), "..", &own, AT_SYMLINK_NOFOLLOW) == 0) {
            struct stat info {};
            if (::fstatat(contents.get(), "Info.plist", &info, AT_SYMLINK_NOFOLLOW) == 0) {
                FileFingerprint fingerprint = fingerprintOf(info);
                fingerprint.fileNumber = static_cast<std::uint64_t>(own.st_ino);
                return fingerprint;
            }
            // Contents exists but has no Info.plist: the bundle folder's own status answers, as
            // the general way would.
            if (errno == ENOENT) {
                return fingerprintOf(own);
            }
        }
    }
    // General way: each path is examined by lstat through the root. An unexaminable bundle gives
    // absent.
    auto own = ofItem(root, macPath);
    if (!own) {
        return own;
    }
    // The seal is tried before Info.plist; the first one that can be examined wins and takes the
    // bundle's inode.
    for (const char* inner : {"/Contents/_CodeSignature/CodeResources", "/Contents/Info.plist"}) {
        auto fingerprint = ofItem(root, std::string(macPath) + inner);
        if (fingerprint) {
            fingerprint->fileNumber = own->fileNumber;
            return fingerprint;
        }
    }
    // Neither inner file could be examined, so the bundle is fingerprinted as itself.
    return own;
}

bool FileFingerprint::matches(const FileFingerprint& other) const {
    // Optional comparison makes absent equal only to absent, and unequal to any value.
    if (modified != other.modified || fileNumber != other.fileNumber) {
        return false;
    }
    // Counted only when both sides carry it, so a stored record without it can still match a fresh
    // one.
    if (statusChanged && other.statusChanged && *statusChanged != *other.statusChanged) {
        return false;
    }
    return !(size && other.size && *size != *other.size);
}

}  // namespace ostrakit

// All four fields are hashed, absent ones included, in step with the defaulted equality.
std::size_t std::hash<ostrakit::FileFingerprint>::operator()(const ostrakit::FileFingerprint& value) const {
    return velmora::support::Hasher{}
        .add(value.modified)
        .add(value.fileNumber)
        .add(value.statusChanged)
        .add(value.size)
        .value();
}

namespace velmora::support {

using ostrakit::FileFingerprint;

Json JsonCoding<FileFingerprint>::encode(const FileFingerprint& value) {
    JsonObjectEncoder out;
    // Absent fields are left out of the object.
    out.encodeIfPresent("modified", value.modified)
        .encodeIfPresent("fileNumber", value.fileNumber)
        .encodeIfPresent("statusChanged", value.statusChanged)
        .encodeIfPresent("size", value.size);
    return std::move(out).finish();
}

FileFingerprint JsonCoding<FileFingerprint>::decode(const JsonDecoder& decoder) {
    const JsonKeyedDecoder object = decoder.object();
    // Each key decodes on its own; a missing key leaves that field absent.
    return FileFingerprint{
        .modified = object.decodeIfPresent<Date>("modified"),
        .fileNumber = object.decodeIfPresent<std::uint64_t>("fileNumber"),
        .statusChanged = object.decodeIfPresent<Date>("statusChanged"),
        .size = object.decodeIfPresent<std::int64_t>("size"),
    };
}

}  // namespace velmora::support
