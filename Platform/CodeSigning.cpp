#include "Platform/CodeSigning.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <system_error>
#include <unordered_map>

#include "Platform/BundleWalk.hpp"
#include "Platform/CodeResources.hpp"
#include "Platform/FolderListing.hpp"
#include "Platform/SettledFile.hpp"
#include "Platform/SignatureRegistryTables.hpp"
#include "Support/FileDescriptor.hpp"
#include "Support/FileIO.hpp"
#include "Support/JsonCoding.hpp"
#include "Support/Sha256.hpp"

namespace velmora::platform {

namespace {

constexpr std::size_t maxRegistryBytes = 256 * 1024 * 1024;
constexpr std::string_view bundleExecutableFolder = ".app/Contents/MacOS/";

}  // namespace

// Indexed once when the file is read: a scan asks for every bundle.
struct CodeSigning::Registry : SignatureRegistryTables {};

// The parsed registries of the process, shared by every CodeSigning object: the file of a large Mac
// takes longer to parse than a whole scan's lookups, and services make objects of their own. An entry
// counts while the file's identity, size and modification time are the ones it was parsed from; the few
// roots used last are kept.
class CodeSigning::ParsedRegistries {
  public:
    static ParsedRegistries& instance() {
        // Never destroyed: lookups may still run on other threads while the process exits.
        static auto* registries = new ParsedRegistries();
        return *registries;
    }

    std::optional<std::shared_ptr<const Registry>> find(const std::string& file, const FileKey& key) {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(file);
        if (found == entries_.end() || found->second.key != key) {
            return std::nullopt;
        }
        found->second.lastUse = ++uses_;
        return found->second.registry;
    }

    void store(const std::string& file, const FileKey& key, std::shared_ptr<const Registry> registry) {
        std::lock_guard lock(mutex_);
        entries_.insert_or_assign(file, Entry{key, std::move(registry), ++uses_});
        while (entries_.size() > kept) {
            auto oldest = entries_.begin();
            for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
                if (entry->second.lastUse < oldest->second.lastUse) {
                    oldest = entry;
                }
            }
            entries_.erase(oldest);
        }
    }

    std::mutex& parsingMutex() { return parsing_; }

  private:
    static constexpr std::size_t kept = 4;
    struct Entry {
        FileKey key;
        std::shared_ptr<const Registry> registry;
        std::uint64_t lastUse = 0;
    };
    std::mutex mutex_;
    std::mutex parsing_;
    std::map<std::string, Entry> entries_;
    std::uint64_t uses_ = 0;
};

CodeSigning::CodeSigning(std::shared_ptr<const SystemRoot> root)
    : root_(std::move(root)), registryFile_(root_->hostRoot() / ".simulator" / "signatures.json") {}

std::shared_ptr<const CodeSigning::Registry> CodeSigning::readRegistry() const {
    const std::filesystem::path& file = registryFile_;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        // No records: nothing is known to be signed.
        return nullptr;
    }
    const FileKey key = FileVersion::of(info);
    {
        std::lock_guard lock(registryMutex_);
        if (registryKey_ == key) {
            return registry_;
        }
    }
    const auto adopt = [&](std::shared_ptr<const Registry> shared) {
        std::lock_guard lock(registryMutex_);
        registryKey_ = key;
        registry_ = shared;
        return shared;
    };
    if (auto shared = ParsedRegistries::instance().find(file.native(), key)) {
        return adopt(std::move(*shared));
    }
    // Callers that miss together (the sources of a first scan, several inspections at once) wait for
    // one parse instead of each making its own.
    std::lock_guard parsing(ParsedRegistries::instance().parsingMutex());
    if (auto shared = ParsedRegistries::instance().find(file.native(), key)) {
        return adopt(std::move(*shared));
    }
    std::shared_ptr<const Registry> parsed;
    try {
        const std::string text = support::readFile(file, maxRegistryBytes);
        if (auto tables = SignatureRegistryTables::read(text)) {
            auto registry = std::make_shared<Registry>();
            static_cast<SignatureRegistryTables&>(*registry) = std::move(*tables);
            parsed = std::move(registry);
        }
    } catch (const std::exception&) {
        // Records we cannot read: nothing is known to be signed.
    }
    // A file changed moments ago is not kept: a rewrite may yet come under the same key. It is parsed
    // again until it has settled.
    const bool settled = isSettledFile(info);
    if (settled) {
        ParsedRegistries::instance().store(file.native(), key, parsed);
    }
    std::lock_guard lock(registryMutex_);
    registryKey_ = settled ? std::optional(key) : std::nullopt;
    registry_ = parsed;
    return parsed;
}

namespace {

std::optional<SignatureRecord> recordAt(const std::unordered_map<std::string, std::optional<SignatureRecord>>& table,
                                        const std::string& key) {
    const auto found = table.find(key);
    if (found == table.end()) {
        return std::nullopt;
    }
    return found->second;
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
    const support::FileDescriptor fd(::open(hostFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        return std::nullopt;
    }
    return contentHash(fd.get());
}

std::optional<std::string> CodeSigning::contentHash(int fd) const {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    // Refused unread: hashing a huge file would let anyone who may connect keep us busy for seconds.
    if (static_cast<std::uintmax_t>(info.st_size) > maxExecutableBytes) {
        return std::nullopt;
    }
    const FileKey key = FileVersion::of(info);
    {
        std::lock_guard lock(cacheMutex_);
        if (auto cached = hashCache_.find(key); cached != hashCache_.end()) {
            return cached->second;
        }
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        return std::nullopt;
    }
    const auto digest = CodeResources::digestOfOpenFile(fd);
    // A file written while it was read has no one content to stand for.
    struct stat after {};
    if (!digest || ::fstat(fd, &after) != 0 || FileVersion::of(after) != key) {
        return std::nullopt;
    }
    std::string hex = support::Sha256::hex(*digest);
    std::lock_guard lock(cacheMutex_);
    hashCache_[key] = hex;
    return hex;
}

std::optional<SignatureRecord> CodeSigning::signatureForPeer(const SocketPeer& peer) const {
    auto registry = readRegistry();
    if (!registry) {
        return std::nullopt;
    }
    // The bytes the process runs, read through the descriptor taken while it was held: its path may
    // name another file by now, and a record found by path alone would vouch for whatever lies there.
    const auto hash = contentHash(peer.executableDescriptor());
    if (!hash) {
        return std::nullopt;
    }
    std::optional<SignatureRecord> record;
    if (auto macPath = root_->macPath(peer.executablePath())) {
        // A program of a signed bundle carries the bundle's signature only while it holds the bytes the
        // bundle was signed with.
        const auto sealed = registry->executables.find(*macPath);
        if (sealed != registry->executables.end() && sealed->second == *hash) {
            record = lookupByMacPath(*registry, *macPath);
        }
    }
    if (!record) {
        record = recordAt(registry->hashes, *hash);
    }
    if (!record || !peer.isAlive()) {
        return std::nullopt;
    }
    // Code brought in by a debugger or through the loader runs with the signature's rights but not
    // under it, which the platform allows only code that carries the debugging entitlement.
    if ((peer.isTraced() || peer.isInjected()) && record->entitlements.is_object()) {
        record->entitlements[getTaskAllowEntitlement] = true;
    }
    return record;
}

bool CodeSigning::peerSatisfies(const SocketPeer& peer, const CodeRequirement& requirement) const {
    auto record = signatureForPeer(peer);
    return record && requirement.isSatisfiedBy(*record);
}

std::uint32_t CodeSignatureFlags::of(const SignatureRecord& record) {
    std::uint32_t bits = 0;
    for (const std::string& flag : record.flags) {
        if (flag == "adhoc") {
            bits |= adhoc;
        } else if (flag == "library-validation") {
            bits |= libraryValidation;
        } else if (flag == "runtime") {
            bits |= runtime;
        } else if (flag == "linker-signed") {
            bits |= linkerSigned;
        }
    }
    return bits;
}

namespace {

namespace fs = std::filesystem;

// Whether an open folder holds anything but the one name; unreadable counts as holding nothing else.
bool holdsOtherThan(int folderFd, std::string_view only) {
    std::vector<FolderEntry> entries;
    listFolder(folderFd, entries);
    return std::any_of(entries.begin(), entries.end(),
                       [only](const FolderEntry& e) { return e.name != only; });
}

// The one application inside the "Wrapper" folder of a wrapped iOS application.
std::optional<std::string> wrappedApplication(const SystemRoot& root, const std::string& macPath) {
    struct stat status {};
    if (root.lstat(macPath + "/Contents", status)) {
        return std::nullopt;
    }
    const auto host = root.resolve(macPath);
    if (!host) {
        return std::nullopt;
    }
    std::error_code error;
    std::optional<std::string> found;
    for (const auto& entry : fs::directory_iterator(*host / "Wrapper", error)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".app") && entry.is_directory(error) && !entry.is_symlink(error)) {
            if (found) {
                return std::nullopt;
            }
            found = macPath + "/Wrapper/" + name;
        }
    }
    return found;
}

// Whether a sealed path lies inside code of its own (a framework, helper application, plug-in), whose
// damage the platform reports as damaged nested code.
bool isInsideNestedCode(const std::string& relativePath) {
    static const char* const extensions[] = {".app",    ".framework", ".xpc", ".appex",
                                             ".bundle", ".plugin",    ".kext"};
    const fs::path path(relativePath);
    for (auto part = path.begin(); part != path.end(); ++part) {
        if (std::next(part) == path.end()) {
            break;
        }
        const std::string name = part->string();
        for (const char* extension : extensions) {
            if (name.ends_with(extension)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

std::int32_t CodeSigning::createStaticCode(std::string_view macPath, std::optional<StaticCode>& code) const {
    code.reset();
    struct stat info {};
    // A plainly spelled path with no link on the way is its own real path, and the item it opens answers
    // the question for a Contents folder below it as well.
    const support::FileDescriptor item(root_->openLinkFree(macPath, "", O_PATH | O_NOFOLLOW));
    std::optional<std::string> canonical;
    const bool direct = item.valid() && ::fstat(item.get(), &info) == 0 && !S_ISLNK(info.st_mode);
    if (direct) {
        canonical = std::string(macPath);
    } else {
        canonical = root_->realPath(macPath, &info);
    }
    if (!canonical) {
        return CodeSigningStatus::staticCodeNotFound;
    }
    StaticCode result;
    result.path = *canonical;
    const auto registry = readRegistry();
    if (registry) {
        result.record = lookupByMacPath(*registry, *canonical);
    }
    if (S_ISDIR(info.st_mode)) {
        result.bundlePath = *canonical;
        struct stat contents {};
        const bool holdsContents =
            direct && ::fstatat(item.get(), "Contents", &contents, AT_SYMLINK_NOFOLLOW) == 0;
        if (auto inner = holdsContents ? std::nullopt : wrappedApplication(*root_, *canonical)) {
            result.bundlePath = *inner;
            if (!result.record && registry) {
                result.record = lookupByMacPath(*registry, *inner);
            }
        }
    } else if (S_ISREG(info.st_mode) && !result.record && registry) {
        // Programs outside the root's records are known by what they contain.
        if (const auto host = root_->resolve(*canonical)) {
            if (auto hash = contentHash(*host)) {
                result.record = recordAt(registry->hashes, *hash);
            }
        }
    }
    code = std::move(result);
    return CodeSigningStatus::success;
}

std::int32_t CodeSigning::createStaticCode(const SystemRoot::Folder& folder,
                                           std::optional<StaticCode>& code) const {
    code.reset();
    StaticCode result;
    result.path = folder.macPath();
    result.bundlePath = folder.macPath();
    const auto registry = readRegistry();
    if (registry) {
        result.record = lookupByMacPath(*registry, result.path);
    }
    // An item named "Contents" rules out a wrapped iOS application, without a look at the path.
    struct stat status {};
    if (!folder.lstat("Contents", status)) {
        if (auto inner = wrappedApplication(*root_, result.path)) {
            result.bundlePath = *inner;
            if (!result.record && registry) {
                result.record = lookupByMacPath(*registry, *inner);
            }
        }
    }
    code = std::move(result);
    return CodeSigningStatus::success;
}

std::int32_t CodeSigning::createStaticCodeOfBundle(std::string_view canonicalPath,
                                                   std::optional<StaticCode>& code) const {
    StaticCode result;
    result.path = std::string(canonicalPath);
    result.bundlePath = result.path;
    if (const auto registry = readRegistry()) {
        result.record = lookupByMacPath(*registry, result.path);
    }
    code = std::move(result);
    return CodeSigningStatus::success;
}

std::int32_t CodeSigning::checkValidity(const StaticCode& code, std::uint32_t flags,
                                        const CodeRequirement* requirement) const {
    if (!code.record || code.record->status == SignatureRecord::Status::unsignedCode) {
        return CodeSigningStatus::unsignedCode;
    }
    if (code.record->status == SignatureRecord::Status::invalid) {
        return CodeSigningStatus::signatureFailed;
    }
    if (code.bundlePath && (flags & CodeSigningCheckFlags::doNotValidateResources) == 0) {
        if (const std::int32_t status = checkSealedResources(*code.bundlePath, flags); status != 0) {
            return status;
        }
    }
    if (requirement && !requirement->isSatisfiedBy(*code.record)) {
        return CodeSigningStatus::requirementFailed;
    }
    return CodeSigningStatus::success;
}

std::int32_t CodeSigning::checkValidity(const StaticCode& code, std::uint32_t flags,
                                        const WalkedBundle& walked) const {
    // Everything but the seal decided as the plain check decides it, in its order.
    const std::int32_t status = checkValidity(code, flags | CodeSigningCheckFlags::doNotValidateResources);
    if (status != CodeSigningStatus::success || !code.bundlePath ||
        (flags & CodeSigningCheckFlags::doNotValidateResources) != 0) {
        return status;
    }
    return checkSealedResources(*code.bundlePath, flags, &walked);
}

namespace {

using Present = std::map<std::string, std::optional<CodeResources::Digest>>;

// The seal against what a walk that follows no link found in the content folder: every item now
// present against every item sealed, in path order, so that the first difference decides the same way
// on every run. `walked` is false when a folder could not be read.
std::int32_t compareWithSeal(const CodeResources& seal, const Present& present, bool walked,
                             const std::optional<CodeResources::Digest>& infoPlist, std::uint32_t flags) {
    if (seal.infoPlist != infoPlist) {
        return CodeSigningStatus::infoPlistFailed;
    }
    if (!walked) {
        return CodeSigningStatus::resourceDirectoryFailed;
    }
    // The main executable has a digest of its own and is left out of the comparison of the rest.
    const std::string* executablePath = nullptr;
    if (seal.mainExecutable) {
        const auto executable = present.find(seal.mainExecutable->path);
        if ((flags & CodeSigningCheckFlags::doNotValidateExecutable) == 0) {
            if (executable == present.end() || !executable->second) {
                return CodeSigningStatus::badMainExecutable;
            }
            if (*executable->second != seal.mainExecutable->digest) {
                return CodeSigningStatus::signatureFailed;
            }
        }
        if (executable != present.end()) {
            executablePath = &executable->first;
        }
    }
    const auto differs = [](const std::string& path) {
        return isInsideNestedCode(path) ? CodeSigningStatus::badNestedCode : CodeSigningStatus::badResource;
    };
    auto now = present.begin();
    auto sealed = seal.files.begin();
    for (;;) {
        if (now != present.end() && executablePath != nullptr && &now->first == executablePath) {
            ++now;
        }
        const bool nowDone = now == present.end();
        const bool sealedDone = sealed == seal.files.end();
        if (nowDone && sealedDone) {
            return CodeSigningStatus::success;
        }
        if (sealedDone || (!nowDone && now->first < sealed->first)) {
            return differs(now->first);
        }
        if (nowDone || sealed->first < now->first) {
            return differs(sealed->first);
        }
        if (!now->second || *now->second != sealed->second) {
            return differs(now->first);
        }
        ++now;
        ++sealed;
    }
}

// The seal check from what a BundleWalk found; absent where it cannot tell (a link that the check
// would follow, a folder it could not list), which leaves the check to the disk.
std::optional<std::int32_t> sealStatusOfWalk(const WalkedBundle& walked, std::uint32_t flags) {
    if (!walked.content || !walked.isListed("") || !walked.isListed(*walked.content)) {
        return std::nullopt;
    }
    const std::string& content = *walked.content;
    if (!content.empty()) {
        for (const FolderEntry& entry : walked.listings.find(std::string_view())->second) {
            if (entry.name != content) {
                return CodeSigningStatus::unsealedAppRoot;
            }
        }
    }
    const std::string signatureFolder = BundleWalk::joined(content, CodeResources::signatureFolder);
    const auto signatureType = walked.typeAt(signatureFolder);
    if (signatureType == DT_LNK) {
        return std::nullopt;
    }
    if (!signatureType || *signatureType != DT_DIR) {
        return CodeSigningStatus::resourcesNotFound;
    }
    if (!walked.isListed(signatureFolder)) {
        return std::nullopt;
    }
    if (!walked.typeAt(BundleWalk::joined(signatureFolder, CodeResources::fileName))) {
        return CodeSigningStatus::resourcesNotFound;
    }
    if (walked.sealBytes && walked.sealedComplete) {
        // A seal that is byte for byte what sealing the items found would write holds exactly those
        // items, which is success without parsing it. Its main executable is taken from the text only
        // as the one to try: a wrong one makes the bytes differ.
        std::string_view executable;
        const std::string_view bytes = *walked.sealBytes;
        constexpr std::string_view entry = "\t<key>mainExecutable</key>\n";
        constexpr std::string_view path = "\t\t<key>path</key>\n\t\t<string>";
        if (const auto at = bytes.find(entry); at != std::string_view::npos) {
            if (const auto start = bytes.find(path, at); start != std::string_view::npos) {
                const auto text = start + path.size();
                executable = bytes.substr(text, bytes.find('<', text) - text);
            }
        }
        if (CodeResources::serializedSeal(walked.sealed, executable, walked.infoPlistDigest) == bytes) {
            return CodeSigningStatus::success;
        }
    }
    std::optional<CodeResources> seal;
    if (walked.sealBytes) {
        try {
            seal = CodeResources::parse(*walked.sealBytes);
        } catch (const std::exception&) {
        }
    }
    if (!seal) {
        return CodeSigningStatus::resourcesInvalid;
    }
    return compareWithSeal(*seal, walked.sealed, walked.sealedComplete, walked.infoPlistDigest, flags);
}

}  // namespace

std::int32_t CodeSigning::checkSealedResources(const std::string& bundlePath, std::uint32_t flags,
                                               const WalkedBundle* walked) const {
    if (walked != nullptr && walked->bundlePath == bundlePath) {
        if (const auto status = sealStatusOfWalk(*walked, flags)) {
            return *status;
        }
    }
    const auto bundle = root_->openFolder(bundlePath);
    if (!bundle) {
        return CodeSigningStatus::staticCodeNotFound;
    }
    // Everything below is reached from the bundle's descriptor, one name at a time; a link on the way
    // is followed inside the root.
    auto contents = bundle->openFolder("Contents");
    const bool macLayout = contents.has_value();
    if (macLayout && holdsOtherThan(bundle->descriptor(), "Contents")) {
        return CodeSigningStatus::unsealedAppRoot;
    }
    const SystemRoot::Folder& content = macLayout ? *contents : *bundle;
    const auto signatureFolder = content.openFolder(CodeResources::signatureFolder);
    struct stat status {};
    if (!signatureFolder || !signatureFolder->lstat(CodeResources::fileName, status)) {
        return CodeSigningStatus::resourcesNotFound;
    }
    std::optional<CodeResources> seal;
    try {
        seal = CodeResources::parse(support::readFileAt(signatureFolder->descriptor(),
                                                        std::string(CodeResources::fileName),
                                                        CodeResources::fileBytesLimit));
    } catch (const std::exception&) {
    }
    if (!seal) {
        return CodeSigningStatus::resourcesInvalid;
    }
    // Every item now present, found by a walk that follows no link: the seal's own paths are outside
    // input and never name a file to open, so none can lead out of the bundle.
    Present present;
    const bool walkedAll = CodeResources::digestsBelow(content.descriptor(), present);
    return compareWithSeal(*seal, present, walkedAll,
                           CodeResources::digestOfItemAt(content.descriptor(), "Info.plist"), flags);
}

std::optional<SigningInformation> CodeSigning::signingInformation(const StaticCode& code) const {
    if (!code.record || code.record->status == SignatureRecord::Status::unsignedCode) {
        return std::nullopt;
    }
    SigningInformation information;
    information.flags = CodeSignatureFlags::of(*code.record);
    if (!code.record->identifier.empty()) {
        information.identifier = code.record->identifier;
    }
    information.teamIdentifier = code.record->teamIdentifier;
    information.certificates = code.record->certificates;
    information.entitlements = code.record->entitlements;
    return information;
}

}  // namespace velmora::platform
