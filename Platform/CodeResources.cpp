/*
 * Builds, writes and reads a bundle's seal manifest: a map from each relative path to its SHA-256
 * digest under "files2", plus optional "mainExecutable" and "infoPlist" entries, each stored as
 * "hash2" data. There are two ways to build it. seal walks with std::filesystem, throws on any
 * failure and is written out through PlistValue by serialize. digestsBelow walks with descriptors
 * and records per-file failures as nullopt, and serializedSeal writes that result as XML text
 * directly. parse reads a manifest back into CodeResources. One HashBuffer carries the hasher and
 * read buffer across many files; each digest ends with finish(), which leaves the hasher ready for
 * the next file.
 */
#include "Platform/CodeResources.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <vector>

#include "Platform/FolderListing.hpp"
#include "Support/FileDescriptor.hpp"
#include "Support/FileIO.hpp"
#include "Support/PlistValue.hpp"

namespace velmora::platform {

namespace fs = std::filesystem;
using support::PlistValue;

namespace {

PlistValue dataOf(const CodeResources::Digest& digest) {
    return PlistValue(PlistValue::Data(digest.begin(), digest.end()));
}

// Tolerates a null entry. Only "hash2" data of exactly the digest size counts; a missing key, a
// different type or a wrong length all give nullopt.
std::optional<CodeResources::Digest> digestOf(const PlistValue* value) {
    const PlistValue* hash = value ? value->get("hash2") : nullptr;
    const PlistValue::Data* data = hash ? hash->data() : nullptr;
    if (!data || data->size() != CodeResources::Digest{}.size()) {
        return std::nullopt;
    }
    CodeResources::Digest digest{};
    std::copy(data->begin(), data->end(), digest.begin());
    return digest;
}

// The dictionary shape shared by files2, infoPlist and mainExecutable entries: a single "hash2"
// key holding the raw digest bytes.
PlistValue sealEntry(const CodeResources::Digest& digest) {
    return PlistValue(PlistValue::Dictionary{{"hash2", dataOf(digest)}});
}

}  // namespace

// AT_FDCWD makes a relative path resolve against the current working directory.
std::optional<CodeResources::Digest> CodeResources::digestOfItem(const fs::path& hostPath) {
    return digestOfItemAt(AT_FDCWD, hostPath.c_str());
}

// Allocates a fresh HashBuffer for this single item; walks over many files pass a shared one to
// the overload below instead.
std::optional<CodeResources::Digest> CodeResources::digestOfItemAt(int folderFd, const char* name,
                                                                   unsigned char knownType) {
    HashBuffer buffer;
    return digestOfItemAt(folderFd, name, knownType, buffer);
}

std::optional<CodeResources::Digest> CodeResources::digestOfItemAt(int folderFd, const char* name,
                                                                   unsigned char knownType,
                                                                   HashBuffer& buffer) {
    // If the listing gave no type, fstatat without following links decides. Anything that is
    // neither a symlink nor a regular file stays DT_UNKNOWN and yields nullopt below.
    if (knownType == DT_UNKNOWN) {
        struct stat status {};
        if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::nullopt;
        }
        knownType = S_ISLNK(status.st_mode) ? DT_LNK : S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    // A symlink is sealed by the text of its target, not by what it points to, so a link to
    // "lib/x" hashes those five bytes.
    if (knownType == DT_LNK) {
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(folderFd, name, target, sizeof target);
        // A result that fills the whole buffer may have been truncated, so it is refused rather
        // than hashed.
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) {
            return std::nullopt;
        }
        buffer.hasher.update(std::string_view(target, static_cast<std::size_t>(length)));
        return buffer.hasher.finish();
    }
    if (knownType != DT_REG) {
        return std::nullopt;
    }
    // O_NOFOLLOW and the fstat below refuse whatever replaced the file since it was listed.
    const int fd = ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    // Closes the descriptor on every return path below.
    const support::FileDescriptor closer(fd);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        return std::nullopt;
    }
    // Passing the fstat size lets the read loop stop without a final zero-length read.
    return digestUntilEnd(fd, buffer, static_cast<std::uintmax_t>(opened.st_size));
}

namespace {

// Appends one entry per non-folder item, keyed by a '/'-joined path; for example, file b inside
// folder a becomes "a/b". A failed listing, stat or subfolder open returns false and stops the
// whole walk. A file that cannot be digested is only recorded as nullopt. At the top level only,
// the signature folder and Info.plist are skipped.
bool digestFolder(int folderFd, const std::string& prefix,
                  std::map<std::string, std::optional<CodeResources::Digest>>& items,
                  CodeResources::HashBuffer& buffer) {
    std::vector<FolderEntry> entries;
    if (!listFolder(folderFd, entries)) {
        return false;
    }
    for (FolderEntry& entry : entries) {
        if (prefix.empty() && (entry.name == CodeResources::signatureFolder || entry.name == "Info.plist")) {
            continue;
        }
        if (entry.type == DT_UNKNOWN) {
            struct stat status {};
            if (::fstatat(folderFd, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                return false;
            }
            // IFTODT maps the st_mode file-type bits to the matching DT_ constant, so the
            // directory and symlink checks below work as they do for listed types.
            entry.type = static_cast<unsigned char>(IFTODT(status.st_mode));
        }
        std::string relative = prefix + entry.name;
        if (entry.type == DT_DIR) {
            // O_NOFOLLOW refuses a directory that was replaced by a symlink after it was listed,
            // which fails the walk.
            const support::FileDescriptor inner(
                ::openat(folderFd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!inner.valid() || !digestFolder(inner.get(), relative + '/', items, buffer)) {
                return false;
            }
            continue;
        }
        // emplace leaves an existing key untouched, so entries the caller already placed in items
        // are not overwritten.
        items.emplace(std::move(relative),
                      CodeResources::digestOfItemAt(folderFd, entry.name.c_str(), entry.type, buffer));
    }
    return true;
}

}  // namespace

// items is not cleared first; results are added to whatever it already holds.
bool CodeResources::digestsBelow(int contentFd, std::map<std::string, std::optional<Digest>>& items) {
    HashBuffer buffer;
    return digestFolder(contentFd, "", items, buffer);
}

std::optional<CodeResources::Digest> CodeResources::digestOfOpenFile(int fd) {
    HashBuffer buffer;
    return digestOfOpenFile(fd, buffer);
}

std::optional<CodeResources::Digest> CodeResources::digestOfOpenFile(int fd, HashBuffer& buffer) {
    return digestUntilEnd(fd, buffer, std::nullopt);
}

// With size nullopt, reading stops only at a zero-length read. Otherwise it also stops once total
// equals size; a nullopt size never compares equal. A file that grew after fstat is hashed only up
// to the reported size, and one that shrank stops at its real end.
std::optional<CodeResources::Digest> CodeResources::digestUntilEnd(int fd, HashBuffer& buffer,
                                                                   std::optional<std::uintmax_t> size) {
    support::Sha256& hasher = buffer.hasher;
    std::uintmax_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.bytes, HashBuffer::size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // Called only for its side effect; the partial digest is discarded.
            hasher.finish();  // starts afresh for the next file
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        hasher.update(std::string_view(buffer.bytes, static_cast<std::size_t>(got)));
        total += static_cast<std::uintmax_t>(got);
        // A regular file that has given the size fstat reported has ended: a read to see the end
        // would cost a system call for each of the many small files of a bundle.
        if (total == size) {
            break;
        }
    }
    return hasher.finish();
}

// The directory iterator does not follow directory symlinks, and symlink_status below lets a link
// to a folder be sealed as a link. The signature folder is skipped only at depth 0. "Info.plist"
// matches only at the top level, because deeper names carry a prefix. Anything that cannot be
// digested, such as a fifo, throws FileAccessError.
CodeResources CodeResources::seal(const fs::path& contentFolder,
                                  const std::optional<std::string>& mainExecutable) {
    CodeResources resources;
    std::error_code error;
    fs::recursive_directory_iterator walk(contentFolder, fs::directory_options::none, error);
    if (error) {
        throw support::FileAccessError(support::FileAccessError::Kind::readFailed,
                                       "Ordner " + contentFolder.string() + " ist nicht lesbar",
                                       error.value());
    }
    for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (error) {
            break;
        }
        const fs::path relative = walk->path().lexically_relative(contentFolder);
        const std::string name = relative.generic_string();
        if (walk.depth() == 0 && relative == fs::path(signatureFolder)) {
            // Without this call the iterator would still descend into the signature folder even
            // though the loop skips the folder itself.
            walk.disable_recursion_pending();
            continue;
        }
        const auto status = walk->symlink_status(error);
        if (fs::is_directory(status)) {
            continue;
        }
        const auto digest = digestOfItem(walk->path());
        if (!digest) {
            throw support::FileAccessError(support::FileAccessError::Kind::readFailed,
                                           "Datei " + walk->path().string() + " ist nicht versiegelbar");
        }
        // The main executable is matched by its generic relative path, so mainExecutable must use
        // '/' separators, as in "MacOS/App".
        if (name == "Info.plist") {
            resources.infoPlist = *digest;
        } else if (mainExecutable && name == *mainExecutable) {
            resources.mainExecutable = SealedFile{name, *digest};
        } else {
            resources.files.emplace(name, *digest);
        }
    }
    if (error) {
        throw support::FileAccessError(support::FileAccessError::Kind::readFailed,
                                       "Ordner " + contentFolder.string() + " ist nicht lesbar",
                                       error.value());
    }
    return resources;
}

std::string CodeResources::serialize() const {
    PlistValue root;
    PlistValue::Dictionary& keys = *root.dictionary();
    PlistValue::Dictionary files2;
    for (const auto& [path, digest] : files) {
        files2.emplace(path, sealEntry(digest));
    }
    keys["files2"] = PlistValue(std::move(files2));
    if (mainExecutable) {
        PlistValue entry = sealEntry(mainExecutable->digest);
        (*entry.dictionary())["path"] = mainExecutable->path;
        keys["mainExecutable"] = std::move(entry);
    }
    if (infoPlist) {
        keys["infoPlist"] = sealEntry(*infoPlist);
    }
    // The rule set a Mac writes for every bundle; kept so the file reads like one.
    keys["rules2"] = PlistValue(PlistValue::Dictionary{
        {"^.*", true},
        {"^Info\\.plist$", PlistValue(PlistValue::Dictionary{{"omit", true}, {"weight", 20.0}})},
        {"^Resources/", PlistValue(PlistValue::Dictionary{{"weight", 20.0}})},
        {"^_MASReceipt$", PlistValue(PlistValue::Dictionary{{"nested", false}, {"weight", 2000.0}})},
    });
    // Written as XML; parse below accepts whatever PlistValue::tryParse reads.
    return root.serialize(support::PlistFormat::xml);
}

namespace {

// Text that the XML writer copies as it is and the reader gives back unchanged: valid UTF-8 without
// control characters and without the characters XML escapes.
bool isPlainText(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F || byte == '&' || byte == '<' || byte == '>' || byte == '"' ||
                byte == '\'') {
                return false;
            }
            ++i;
            continue;
        }
        // The length of the sequence and the smallest code point it may encode (no overlong forms).
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
        // A length of 0 means a continuation byte stands in lead position. A lead byte above 0xF4
        // could only encode values beyond 0x10FFFF.
        if (length == 0 || byte > 0xF4 || i + length > text.size()) {
            return false;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For example, C3 A9 decodes to 0xE9, which is accepted, while C0 80
        // decodes to 0, below 0x80, and is rejected as overlong.
        std::uint32_t code = byte & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // Also rejects UTF-16 surrogate code points, which are not valid in UTF-8.
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Standard base64. For 32 bytes, ten full 3-byte groups give 40 characters, and the two leftover
// bytes give three more plus one '=', 44 in all. The tail assumes exactly two leftover bytes,
// which the static_assert in serializedSeal guarantees.
void appendBase64(std::string& out, const CodeResources::Digest& digest) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 3 <= digest.size(); i += 3) {
        const std::uint32_t group = (digest[i] << 16) | (digest[i + 1] << 8) | digest[i + 2];
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += alphabet[(group >> 6) & 63];
        out += alphabet[group & 63];
    }
    // 32 bytes leave two.
    const std::uint32_t group = (digest[i] << 16) | (digest[i + 1] << 8);
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += alphabet[(group >> 6) & 63];
    out += '=';
}

// One sealed digest as the writer lays it out, `indent` tabs deep: the key, then a dictionary with
// "hash2" and, for the main executable, "path".
void appendSealEntry(std::string& out, std::string_view key, const CodeResources::Digest& digest,
                     std::string_view indent, const std::string* path) {
    out.append(indent).append("<key>").append(key).append("</key>\n");
    out.append(indent).append("<dict>\n");
    out.append(indent).append("\t<key>hash2</key>\n");
    out.append(indent).append("\t<data>\n");
    out.append(indent).append("\t");
    appendBase64(out, digest);
    out.append("\n");
    out.append(indent).append("\t</data>\n");
    if (path != nullptr) {
        out.append(indent).append("\t<key>path</key>\n");
        out.append(indent).append("\t<string>").append(*path).append("</string>\n");
    }
    out.append(indent).append("</dict>\n");
}

}  // namespace

// Returns nullopt if any item lacks a digest or has a name isPlainText rejects, so a single
// unreadable file makes the whole seal unavailable. The main executable moves out of files2 into
// its own entry; if mainExecutable is empty or not among items, that entry is left out. The
// top-level keys come out in ascending order: files2, infoPlist, mainExecutable, rules2.
std::optional<std::string> CodeResources::serializedSeal(
    const std::map<std::string, std::optional<Digest>>& items, std::string_view mainExecutable,
    const std::optional<Digest>& infoPlist) {
    static_assert(std::tuple_size_v<Digest> == 32);
    std::string out;
    // Only a capacity hint, sized for about 160 bytes per entry; longer output still grows
    // normally.
    out.reserve(1024 + items.size() * 160);
    out.append(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "\t<key>files2</key>\n");
    const std::pair<const std::string, std::optional<Digest>>* executable = nullptr;
    bool anyFile = false;
    for (const auto& item : items) {
        if (!item.second || !isPlainText(item.first)) {
            return std::nullopt;
        }
        if (!mainExecutable.empty() && item.first == mainExecutable) {
            executable = &item;
            continue;
        }
        // The dictionary is opened lazily, so a seal with no ordinary files writes "<dict/>".
        if (!anyFile) {
            out.append("\t<dict>\n");
            anyFile = true;
        }
        appendSealEntry(out, item.first, *item.second, "\t\t", nullptr);
    }
    out.append(anyFile ? "\t</dict>\n" : "\t<dict/>\n");
    if (infoPlist) {
        appendSealEntry(out, "infoPlist", *infoPlist, "\t", nullptr);
    }
    if (executable != nullptr) {
        appendSealEntry(out, "mainExecutable", *executable->second, "\t", &executable->first);
    }
    out.append(
        "\t<key>rules2</key>\n"
        "\t<dict>\n"
        "\t\t<key>^.*</key>\n"
        "\t\t<true/>\n"
        "\t\t<key>^Info\\.plist$</key>\n"
        "\t\t<dict>\n"
        "\t\t\t<key>omit</key>\n"
        "\t\t\t<true/>\n"
        "\t\t\t<key>weight</key>\n"
        "\t\t\t<real>20</real>\n"
        "\t\t</dict>\n"
        "\t\t<key>^Resources/</key>\n"
        "\t\t<dict>\n"
        "\t\t\t<key>weight</key>\n"
        "\t\t\t<real>20</real>\n"
        "\t\t</dict>\n"
        "\t\t<key>^_MASReceipt$</key>\n"
        "\t\t<dict>\n"
        "\t\t\t<key>nested</key>\n"
        "\t\t\t<false/>\n"
        "\t\t\t<key>weight</key>\n"
        "\t\t\t<real>2000</real>\n"
        "\t\t</dict>\n"
        "\t</dict>\n"
        "</dict>\n"
        "</plist>\n");
    return out;
}

// Every files2 entry needs a non-empty path and a valid hash2, or the whole parse fails.
// mainExecutable additionally needs a "path" string. infoPlist may be missing, but if present it
// must be valid. Other keys, rules2 among them, are ignored.
std::optional<CodeResources> CodeResources::parse(std::string_view bytes) {
    const auto root = PlistValue::tryParse(bytes);
    if (!root || !root->isDictionary()) {
        return std::nullopt;
    }
    const PlistValue* files2 = root->get("files2");
    if (!files2 || !files2->isDictionary()) {
        return std::nullopt;
    }
    CodeResources resources;
    for (const auto& [path, entry] : *files2->dictionary()) {
        const auto digest = digestOf(&entry);
        if (!digest || path.empty()) {
            return std::nullopt;
        }
        resources.files.emplace(path, *digest);
    }
    if (const PlistValue* entry = root->get("mainExecutable")) {
        const std::string* path = entry->stringForKey("path");
        const auto digest = digestOf(entry);
        if (!path || !digest) {
            return std::nullopt;
        }
        resources.mainExecutable = SealedFile{*path, *digest};
    }
    if (const PlistValue* entry = root->get("infoPlist")) {
        resources.infoPlist = digestOf(entry);
        if (!resources.infoPlist) {
            return std::nullopt;
        }
    }
    return resources;
}

}  // namespace velmora::platform
