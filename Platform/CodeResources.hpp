#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Support/Sha256.hpp"

namespace velmora::platform {

// The sealed-resources file of a signed bundle, <content>/_CodeSignature/CodeResources, where <content>
// is the bundle's "Contents" folder (or the bundle folder itself for a flat bundle).
//
// On a Mac the main executable and the Info.plist are sealed by the code directory inside the
// executable, and only the other files by CodeResources. The simulated Mac has no code directory, so
// its CodeResources carries those two digests as well, under keys of their own
// (docs/simulated-mac.md). Everything is an XML property list of SHA-256 digests.
struct CodeResources {
    using Digest = support::Sha256::Digest;

    // Path relative to the content folder ("MacOS/Foo") and its digest.
    struct SealedFile {
        std::string path;
        Digest digest{};
        friend bool operator==(const SealedFile&, const SealedFile&) = default;
    };

    // Every sealed file by its path relative to the content folder ("Resources/AppIcon.icns"); a
    // symbolic link is sealed by the digest of its target text.
    std::map<std::string, Digest> files;
    std::optional<SealedFile> mainExecutable;
    std::optional<Digest> infoPlist;

    friend bool operator==(const CodeResources&, const CodeResources&) = default;

    static constexpr std::string_view signatureFolder = "_CodeSignature";
    static constexpr std::string_view fileName = "CodeResources";

    // Seals what lies in a content folder on the host now: every regular file and link below it except
    // the signature folder, the Info.plist and the main executable, which get their own digests.
    // Throws support::FileAccessError when a file cannot be read.
    static CodeResources seal(const std::filesystem::path& contentFolder,
                              const std::optional<std::string>& mainExecutable);

    std::string serialize() const;
    // What serialize() writes for the seal of items as a walk finds them (by path, with their digests;
    // the one at `mainExecutable` as the main executable when it is among them), built directly;
    // absent when an item has no digest or a path is not plain UTF-8 text that XML takes as it is
    // (control characters, '&', '<', '>', quotes). Comparing it with a seal file's bytes tells whether
    // the seal holds exactly those items without parsing it.
    static std::optional<std::string> serializedSeal(
        const std::map<std::string, std::optional<Digest>>& items, std::string_view mainExecutable,
        const std::optional<Digest>& infoPlist);
    // Absent when the bytes are no property list of this shape.
    static std::optional<CodeResources> parse(std::string_view bytes);

    // The seal file is read up to this size.
    static constexpr std::size_t fileBytesLimit = 256 * 1024 * 1024;

    // The buffer files are read through while hashed, one for a whole walk, with one hasher (a hasher
    // of its own for each file would set up and tear down the library's context every time, which
    // costs more than hashing a small file). It lives where its owner does, on the stack as a rule,
    // and is left uninitialised, since most files are far smaller than it: a guard thread's stack
    // (512 KiB, kept warm for the threads that follow) holds it at no cost, while taking it from the
    // heap makes the allocator tidy up all its small free chunks on the way in and again on the way
    // out, once per call on a thread that has only just started.
    struct HashBuffer {
        static constexpr std::size_t size = 64 * 1024;
        HashBuffer() {}  // not `= default`: value-initialising would clear the bytes
        char bytes[size];
        support::Sha256 hasher;
    };

    // The digest of one item as sealed: a regular file's content, a link's target text. Absent for
    // anything else (a folder, a FIFO, a device) or when it cannot be read; opening never blocks.
    static std::optional<Digest> digestOfItem(const std::filesystem::path& hostPath);
    // The same for a name relative to an open folder (AT_FDCWD for a host path). `knownType` is the
    // folder entry's d_type when a listing gave it; DT_UNKNOWN asks the file system.
    static std::optional<Digest> digestOfItemAt(int folderFd, const char* name,
                                                unsigned char knownType = 0 /* DT_UNKNOWN */);
    static std::optional<Digest> digestOfItemAt(int folderFd, const char* name, unsigned char knownType,
                                                HashBuffer& buffer);
    // Every item below an open content folder, found by a walk that follows no link, by its path
    // relative to the folder and with its digest as sealed (absent for what cannot be sealed). Folders
    // are entered, not listed; the signature folder and the Info.plist at the top are left out. False
    // when a folder could not be read; what was found until then stays in `items`.
    static bool digestsBelow(int contentFd, std::map<std::string, std::optional<Digest>>& items);
    // The digest of what remains to be read from an open file; absent when reading fails.
    static std::optional<Digest> digestOfOpenFile(int fd);
    static std::optional<Digest> digestOfOpenFile(int fd, HashBuffer& buffer);
    // The same, ending once `size` bytes (the file's size as fstat gave it) have been read.
    static std::optional<Digest> digestUntilEnd(int fd, HashBuffer& buffer,
                                                std::optional<std::uintmax_t> size);
};

}  // namespace velmora::platform
