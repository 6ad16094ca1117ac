#include "Platform/CodeSigning.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "Support/FileIO.hpp"
#include "Support/JsonCoding.hpp"
#include "Support/Sha256.hpp"

namespace velmora::platform {

namespace {

constexpr std::size_t maxRegistryBytes = 256 * 1024 * 1024;
constexpr std::string_view bundleExecutableFolder = ".app/Contents/MacOS/";

}  // namespace

struct CodeSigning::Registry {
    support::Json paths = support::Json::object();
    support::Json hashes = support::Json::object();
};

CodeSigning::CodeSigning(std::shared_ptr<const SystemRoot> root) : root_(std::move(root)) {}

std::optional<CodeSigning::Registry> CodeSigning::readRegistry() const {
    try {
        const std::string text =
            support::readFile(root_->hostRoot() / ".simulator" / "signatures.json", maxRegistryBytes);
        support::Json json = support::Json::parse(text);
        if (!json.is_object()) {
            return std::nullopt;
        }
        Registry registry;
        if (auto paths = json.find("paths"); paths != json.end() && paths->is_object()) {
            registry.paths = std::move(*paths);
        }
        if (auto hashes = json.find("hashes"); hashes != json.end() && hashes->is_object()) {
            registry.hashes = std::move(*hashes);
        }
        return registry;
    } catch (const std::exception&) {
        // No records, or records we cannot read: nothing is known to be signed.
        return std::nullopt;
    }
}

namespace {

std::optional<SignatureRecord> recordAt(const support::Json& table, const std::string& key) {
    auto found = table.find(key);
    if (found == table.end()) {
        return std::nullopt;
    }
    try {
        return signatureRecordFromJson(*found);
    } catch (const support::Json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<SignatureRecord> CodeSigning::lookupByMacPath(const Registry& registry,
                                                            const std::string& macPath) const {
    if (auto record = recordAt(registry.paths, macPath)) {
        return record;
    }
    // A bundle's main program is signed as part of its bundle.
    const auto marker = macPath.rfind(bundleExecutableFolder);
    if (marker != std::string::npos &&
        macPath.find('/', marker + bundleExecutableFolder.size()) == std::string::npos) {
        return recordAt(registry.paths, macPath.substr(0, marker + 4));
    }
    return std::nullopt;
}

std::optional<SignatureRecord> CodeSigning::signatureForPath(const std::string& macPath) const {
    auto registry = readRegistry();
    if (!registry) {
        return std::nullopt;
    }
    return lookupByMacPath(*registry, macPath);
}

std::optional<std::string> CodeSigning::contentHash(const std::filesystem::path& hostFile) const {
    const int fd = ::open(hostFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    const FileKey key{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
    {
        std::lock_guard lock(cacheMutex_);
        if (auto cached = hashCache_.find(key); cached != hashCache_.end()) {
            return cached->second;
        }
    }
    support::Sha256 hasher;
    std::array<char, 65536> chunk{};
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        hasher.update(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    }
    std::string hex = support::Sha256::hex(hasher.finish());
    std::lock_guard lock(cacheMutex_);
    hashCache_[key] = hex;
    return hex;
}

std::optional<SignatureRecord> CodeSigning::signatureForPeer(const SocketPeer& peer) const {
    auto registry = readRegistry();
    if (!registry) {
        return std::nullopt;
    }
    std::optional<SignatureRecord> record;
    if (auto macPath = root_->macPath(peer.executablePath())) {
        record = lookupByMacPath(*registry, *macPath);
    }
    if (!record) {
        // The file the process runs, not whatever its path names now.
        if (auto hash = contentHash(peer.executableHandlePath())) {
            record = recordAt(registry->hashes, *hash);
        }
    }
    if (!record || !peer.isAlive()) {
        return std::nullopt;
    }
    if (peer.isTraced() && record->entitlements.is_object()) {
        record->entitlements[getTaskAllowEntitlement] = true;
    }
    return record;
}

bool CodeSigning::peerSatisfies(const SocketPeer& peer, const CodeRequirement& requirement) const {
    auto record = signatureForPeer(peer);
    return record && requirement.isSatisfiedBy(*record);
}

}  // namespace velmora::platform
