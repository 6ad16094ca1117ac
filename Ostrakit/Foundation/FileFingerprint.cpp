#include "Ostrakit/Foundation/FileFingerprint.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "Ostrakit/Foundation/PathComponents.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/Hasher.hpp"

namespace ostrakit {

namespace {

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
    if (!root.lstat(macPath, status)) {
        return std::nullopt;
    }
    return fingerprintOf(status);
}

std::optional<FileFingerprint> FileFingerprint::ofBundle(const velmora::platform::SystemRoot& root,
                                                         std::string_view macPath) {
    bool linkFree = false;
    return ofBundle(root, macPath, linkFree);
}

std::optional<FileFingerprint> FileFingerprint::ofBundle(const velmora::platform::SystemRoot& root,
                                                         std::string_view macPath, bool& linkFree) {
    linkFree = false;
    if (pathExtension(macPath) != "app") {
        return ofItem(root, macPath);
    }
    // The usual bundle in two questions: its signature folder, opened once with every link resolved
    // inside the root, answers for the seal in it and, when no link lay on the way, for the bundle
    // itself two levels up. Anything else takes the general way below.
    constexpr std::string_view signatureInside = "/Contents/_CodeSignature";
    std::string signatureFolder;
    signatureFolder.reserve(macPath.size() + signatureInside.size());
    signatureFolder.append(macPath).append(signatureInside);
    if (const auto folder = root.openFolder(signatureFolder, false);
        folder && folder->macPath() == signatureFolder) {
        struct stat own {};
        struct stat seal {};
        if (::fstatat(folder->descriptor(), "../..", &own, AT_SYMLINK_NOFOLLOW) == 0 &&
            folder->lstat("CodeResources", seal)) {
            FileFingerprint fingerprint = fingerprintOf(seal);
            fingerprint.fileNumber = static_cast<std::uint64_t>(own.st_ino);
            linkFree = true;
            return fingerprint;
        }
    }
    auto own = ofItem(root, macPath);
    if (!own) {
        return own;
    }
    for (const char* inner : {"/Contents/_CodeSignature/CodeResources", "/Contents/Info.plist"}) {
        auto fingerprint = ofItem(root, std::string(macPath) + inner);
        if (fingerprint) {
            fingerprint->fileNumber = own->fileNumber;
            return fingerprint;
        }
    }
    return own;
}

bool FileFingerprint::matches(const FileFingerprint& other) const {
    if (modified != other.modified || fileNumber != other.fileNumber) {
        return false;
    }
    if (statusChanged && other.statusChanged && *statusChanged != *other.statusChanged) {
        return false;
    }
    return !(size && other.size && *size != *other.size);
}

}  // namespace ostrakit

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
    out.encodeIfPresent("modified", value.modified)
        .encodeIfPresent("fileNumber", value.fileNumber)
        .encodeIfPresent("statusChanged", value.statusChanged)
        .encodeIfPresent("size", value.size);
    return std::move(out).finish();
}

FileFingerprint JsonCoding<FileFingerprint>::decode(const JsonDecoder& decoder) {
    const JsonKeyedDecoder object = decoder.object();
    return FileFingerprint{
        .modified = object.decodeIfPresent<Date>("modified"),
        .fileNumber = object.decodeIfPresent<std::uint64_t>("fileNumber"),
        .statusChanged = object.decodeIfPresent<Date>("statusChanged"),
        .size = object.decodeIfPresent<std::int64_t>("size"),
    };
}

}  // namespace velmora::support
