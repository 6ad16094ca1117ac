#include "Platform/BundleWalk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Platform/FolderListing.hpp"
#include "Support/FileDescriptor.hpp"

namespace velmora::platform {

namespace {

bool isSpecialType(unsigned char type) {
    return type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK;
}

bool isSpecialMode(mode_t mode) {
    return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}


// The content folder's own entries that its seal leaves out: they are sealed apart (the Info.plist)
// or are the seal.
bool isLeftOutOfSeal(std::string_view name) {
    return name == CodeResources::signatureFolder || name == "Info.plist";
}

constexpr int folderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

std::optional<unsigned char> WalkedBundle::typeAt(std::string_view relativePath) const {
    const auto slash = relativePath.rfind('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : relativePath.substr(0, slash);
    const std::string_view name = relativePath.substr(slash == std::string_view::npos ? 0 : slash + 1);
    const auto listing = listings.find(folder);
    if (listing == listings.end()) {
        return std::nullopt;
    }
    for (const FolderEntry& entry : listing->second) {
        if (entry.name == name) {
            return entry.type;
        }
    }
    return std::nullopt;
}

BundleWalk::BundleWalk(const SystemRoot& root, std::size_t symlinkLimit, std::chrono::nanoseconds timeLimit,
                       const support::ContinuousClock& clock)
    : root_(root), symlinkLimit_(symlinkLimit), deadline_(clock.now() + timeLimit), clock_(clock) {}

struct BundleWalk::Walker {
    Walker(const BundleWalk& walk, WalkedBundle* findings)
        : walk(walk), deadline(walk.deadline_), findings(findings) {}

    const BundleWalk& walk;
    support::ContinuousInstant deadline;
    WalkedBundle* findings;
    std::size_t links = 0;
    std::optional<CodeResources::HashBuffer> buffer;
    // The kept folders below the content folder, once the bundle folder's listing has told where it is.
    std::string signatureFolder;
    std::string executableFolder;
    // The Mac path of the item being looked at, grown and cut back one name at a time; it holds the
    // bundle folder's path up to `bundleEnd` ("" for the root) and the content folder's up to
    // `contentEnd`.
    std::string path;
    std::size_t bundleEnd = 0;
    std::size_t contentEnd = std::string::npos;

    // Reading files is not the walk's own time (see the constructor).
    template <class Read>
    void timed(Read read) {
        const auto started = walk.clock_.now();
        read();
        deadline += walk.clock_.now() - started;
    }

    bool isKept(std::string_view relative) const {
        return relative.empty() ||
               (findings->content && (relative == *findings->content || relative == signatureFolder ||
                                      relative == executableFolder));
    }

    // Where the content folder lies: "Contents" when that is a real folder, the bundle folder when there
    // is no "Contents" or it is neither a folder nor a link (as opening it as a folder would find).
    void findContent(int folderFd, std::vector<FolderEntry>& listed) {
        findings->content = "";
        for (FolderEntry& entry : listed) {
            if (entry.name != "Contents") {
                continue;
            }
            if (entry.type == DT_UNKNOWN) {
                struct stat status {};
                if (::fstatat(folderFd, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                    findings->content.reset();
                    return;
                }
                entry.type = static_cast<unsigned char>(IFTODT(status.st_mode));
            }
            if (entry.type == DT_LNK) {
                findings->content.reset();
            } else if (entry.type == DT_DIR) {
                findings->content = "Contents";
            }
        }
        if (findings->content) {
            signatureFolder = BundleWalk::joined(*findings->content, CodeResources::signatureFolder);
            executableFolder = BundleWalk::joined(*findings->content, "MacOS");
            contentEnd = findings->content->empty() ? bundleEnd : bundleEnd + 1 + findings->content->size();
        }
    }

    // A regular file at a name in the folder, read through one open: its bytes when it holds at most
    // `keepLimit` of them, and, with `digest`, its digest. False when it is no regular file or a read
    // fails.
    bool readFile(int folderFd, const char* name, std::size_t keepLimit, std::optional<std::string>& bytes,
                  CodeResources::Digest* digest) {
        const support::FileDescriptor file(
            ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
        struct stat status {};
        if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            return false;
        }
        const auto size = static_cast<std::uintmax_t>(status.st_size);
        bool keep = size <= keepLimit;
        std::string kept;
        if (keep) {
            kept.reserve(static_cast<std::size_t>(size));
        }
        support::Sha256& hasher = buffer->hasher;
        for (std::uintmax_t total = 0; total != size || total == 0;) {
            const ssize_t got = ::read(file.get(), buffer->bytes, CodeResources::HashBuffer::size);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                if (digest != nullptr) {
                    hasher.finish();
                }
                return false;
            }
            if (got == 0) {
                break;
            }
            const std::string_view chunk(buffer->bytes, static_cast<std::size_t>(got));
            total += chunk.size();
            if (digest != nullptr) {
                hasher.update(chunk);
            }
            if (keep && kept.size() + chunk.size() > keepLimit) {
                keep = false;
                kept = std::string();
            } else if (keep) {
                kept.append(chunk);
            }
        }
        if (digest != nullptr) {
            *digest = hasher.finish();
        }
        if (keep) {
            bytes = std::move(kept);
        }
        return true;
    }

    // The Info.plist's digest as sealed and, for a regular file within the limit, its bytes.
    void readInfoPlist(int folderFd, unsigned char type) {
        if (type == DT_LNK) {
            findings->infoPlistDigest = CodeResources::digestOfItemAt(folderFd, "Info.plist", type, *buffer);
            return;
        }
        CodeResources::Digest digest{};
        if (type == DT_REG && readFile(folderFd, "Info.plist", BundleWalk::infoPlistBytesLimit,
                                       findings->infoPlistBytes, &digest)) {
            findings->infoPlistDigest = digest;
        }
    }

    // The seal as support::readFileAt would read it: a regular file of at most the seal's limit.
    void readSeal(int folderFd, unsigned char type) {
        std::optional<std::string> bytes;
        if (type == DT_REG && readFile(folderFd, CodeResources::fileName.data(),
                                       CodeResources::fileBytesLimit, bytes, nullptr)) {
            findings->sealBytes = std::move(bytes);
        }
    }

    // The items below the folder whose Mac path `path` holds; `sealing` while it lies in the content
    // folder and its items are hashed.
    Outcome visit(int folderFd, bool sealing) {
        std::vector<FolderEntry> listed;
        listed.reserve(16);
        const std::size_t folderEnd = path.size();
        const bool top = folderEnd == bundleEnd;
        if (!listFolder(folderFd, listed)) {
            if (sealing && folderEnd == contentEnd) {
                findings->content.reset();
            } else if (sealing) {
                findings->sealedComplete = false;
            }
            return Outcome::clean;  // an unreadable folder hides nothing we could reach
        }
        if (findings != nullptr && top) {
            findContent(folderFd, listed);
            sealing = findings->content == "";
        }
        bool kept = findings != nullptr && isKept(relativePath());
        const std::string relative = kept ? std::string(relativePath()) : std::string();
        const bool sealTop = sealing && folderEnd == contentEnd;
        const bool holdsSeal = kept && findings->content && relative == signatureFolder;
        for (FolderEntry& entry : listed) {
            if (walk.clock_.now() >= deadline) {
                return Outcome::gaveUp;
            }
            const bool leftOut = sealTop && isLeftOutOfSeal(entry.name);
            if (entry.type == DT_UNKNOWN) {
                struct stat status {};
                if (::fstatat(folderFd, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                    kept = false;  // its listing would lack a type
                    if (sealing && !leftOut) {
                        findings->sealedComplete = false;
                    }
                    continue;
                }
                entry.type = static_cast<unsigned char>(IFTODT(status.st_mode));
            }
            if (isSpecialType(entry.type)) {
                return Outcome::specialFile;
            }
            path.append("/").append(entry.name);
            const Outcome outcome = visitEntry(folderFd, entry, sealing && !leftOut, sealTop, holdsSeal);
            path.resize(folderEnd);
            if (outcome != Outcome::clean) {
                return outcome;
            }
        }
        if (kept) {
            findings->listings.emplace(relative, std::move(listed));
        }
        return Outcome::clean;
    }

    // One item of a folder, `path` holding its Mac path.
    Outcome visitEntry(int folderFd, const FolderEntry& entry, bool sealing, bool sealTop, bool holdsSeal) {
        // Once a folder below could not be read the seal check fails whatever else is found.
        sealing = sealing && findings->sealedComplete;
        if (entry.type == DT_LNK) {
            if (++links > walk.symlinkLimit_) {
                return Outcome::gaveUp;
            }
            // The target as the Mac would see it: absolute targets count from the root.
            struct stat status {};
            if (walk.root_.stat(path, status) && isSpecialMode(status.st_mode)) {
                return Outcome::specialFile;
            }
        } else if (entry.type == DT_DIR) {
            const support::FileDescriptor inner(::openat(folderFd, entry.name.c_str(), folderOpenFlags));
            const bool isContent = findings != nullptr && path.size() == bundleEnd + 1 + entry.name.size() &&
                                   entry.name == "Contents" && findings->content == "Contents";
            if (!inner.valid()) {
                if (isContent) {
                    findings->content.reset();
                } else if (sealing) {
                    findings->sealedComplete = false;
                }
                return Outcome::clean;
            }
            return visit(inner.get(), sealing || isContent);
        }
        if (sealing) {
            timed([&] {
                findings->sealed.emplace(
                    path.substr(contentEnd + 1),
                    CodeResources::digestOfItemAt(folderFd, entry.name.c_str(), entry.type, *buffer));
            });
        } else if (sealTop && entry.name == "Info.plist") {
            timed([&] { readInfoPlist(folderFd, entry.type); });
        }
        if (holdsSeal && entry.name == CodeResources::fileName) {
            timed([&] { readSeal(folderFd, entry.type); });
        }
        return Outcome::clean;
    }

    // The path of the item or folder `path` holds, relative to the bundle folder.
    std::string_view relativePath() const {
        return path.size() == bundleEnd ? std::string_view() : std::string_view(path).substr(bundleEnd + 1);
    }
};

BundleWalk::Outcome BundleWalk::run(const SystemRoot::Folder& folder, WalkedBundle* findings) {
    Walker walker(*this, findings);
    if (findings != nullptr) {
        *findings = WalkedBundle{};
        findings->bundlePath = folder.macPath();
        walker.buffer.emplace();
    }
    walker.path = folder.macPath() == "/" ? "" : folder.macPath();
    walker.bundleEnd = walker.path.size();
    return walker.visit(folder.descriptor(), false);
}

std::string BundleWalk::joined(std::string_view folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    if (!folder.empty()) {
        path.append(folder).push_back('/');
    }
    path.append(name);
    return path;
}

}  // namespace velmora::platform
