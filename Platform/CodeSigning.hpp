#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/CodeRequirement.hpp"
#include "Platform/SignatureRecord.hpp"
#include "Platform/SocketPeer.hpp"
#include "Platform/SettledFile.hpp"
#include "Platform/SystemRoot.hpp"

namespace velmora::platform {

struct WalkedBundle;

// Result codes of the Security framework's code-signing calls that this system tells apart; every
// other failure of a check is some other non-zero code.
struct CodeSigningStatus {
    static constexpr std::int32_t success = 0;
    static constexpr std::int32_t staticCodeNotFound = -67068;
    static constexpr std::int32_t unsignedCode = -67062;
    static constexpr std::int32_t signatureFailed = -67061;
    static constexpr std::int32_t resourcesNotSealed = -67057;
    static constexpr std::int32_t resourcesNotFound = -67056;
    static constexpr std::int32_t resourcesInvalid = -67055;
    static constexpr std::int32_t badResource = -67054;
    static constexpr std::int32_t resourceRulesInvalid = -67053;
    static constexpr std::int32_t requirementFailed = -67050;
    static constexpr std::int32_t signatureInvalid = -67045;
    static constexpr std::int32_t infoPlistFailed = -67030;
    static constexpr std::int32_t resourceDirectoryFailed = -67023;
    static constexpr std::int32_t badNestedCode = -67021;
    static constexpr std::int32_t unsealedAppRoot = -67014;
    static constexpr std::int32_t badMainExecutable = -67010;
    static constexpr std::int32_t unsealedFrameworkRoot = -67008;
};

// Flags of the validity check, with the Security framework's values.
struct CodeSigningCheckFlags {
    static constexpr std::uint32_t checkAllArchitectures = 0x1;
    static constexpr std::uint32_t doNotValidateExecutable = 0x2;
    static constexpr std::uint32_t doNotValidateResources = 0x4;
    static constexpr std::uint32_t noNetworkAccess = 0x20000000;
};

// Bits of a signature's code-signing flags (the information key "flags").
struct CodeSignatureFlags {
    static constexpr std::uint32_t adhoc = 0x2;
    static constexpr std::uint32_t libraryValidation = 0x2000;
    static constexpr std::uint32_t runtime = 0x10000;
    static constexpr std::uint32_t linkerSigned = 0x20000;

    // The bits of the record's flag names; unknown names add nothing.
    static std::uint32_t of(const SignatureRecord& record);
};

// What the signing-information call gives for signed code: the information keys "flags",
// "identifier", "teamid", "certificates" (leaf first) and "entitlements-dict".
struct SigningInformation {
    std::uint32_t flags = 0;
    std::optional<std::string> identifier;
    std::optional<std::string> teamIdentifier;
    std::vector<CertificateRecord> certificates;
    nlohmann::ordered_json entitlements = nlohmann::ordered_json::object();

    friend bool operator==(const SigningInformation&, const SigningInformation&) = default;
};

// A piece of code on disk as the static-code calls see it: a bundle folder or a single file, with the
// signature the simulated Mac keeps for it (none for unsigned code).
struct StaticCode {
    // Canonical Mac path of the item (links resolved inside the root).
    std::string path;
    // The bundle whose sealed resources belong to the code: the path itself, or the inner application
    // of a wrapped iOS application. Absent for a single file.
    std::optional<std::string> bundlePath;
    std::optional<SignatureRecord> record;
};

// The code signatures of a simulated Mac: the records the simulator keeps in
// <root>/.simulator/signatures.json, by Mac path and by the SHA-256 of a program's content.
//
// A program inside an app bundle (…/X.app/Contents/MacOS/x) carries its bundle's signature, as on a Mac.
// Programs outside the root (the built Velmora and its helper, a test program) are known by content
// hash only. The file is parsed once per process and again only when it changed (another identity,
// size or modification time; a file changed in the last seconds is parsed for every question), so a
// record the simulator adds or removes counts from the next check on.
class CodeSigning {
  public:
    explicit CodeSigning(std::shared_ptr<const SystemRoot> root);

    // The record kept for the code at a Mac path: the path itself, or its enclosing app bundle when it
    // is a bundle's executable. nullopt when none is kept or the records cannot be read.
    std::optional<SignatureRecord> signatureForPath(const std::string& macPath) const;

    // The record of the code a connected process runs, as the kernel sees it now: found by the SHA-256
    // of the bytes it runs, either as a program known by its content or as a program of a signed bundle
    // whose signing recorded exactly that digest for its path. A bundle's path alone vouches for
    // nothing. An executable above maxExecutableBytes is refused unread. A traced process, and one
    // with code brought in through the loader, counts as carrying the debugging entitlement
    // (com.apple.security.get-task-allow): foreign code runs in it, as that entitlement permits on a Mac.
    std::optional<SignatureRecord> signatureForPeer(const SocketPeer& peer) const;

    // The dynamic validity check of a connecting process: signed, the signature holds, and it
    // satisfies the requirement. Every doubt is a refusal.
    bool peerSatisfies(const SocketPeer& peer, const CodeRequirement& requirement) const;

    static constexpr const char* getTaskAllowEntitlement = "com.apple.security.get-task-allow";
    // Far above any real program; hashing more would let anyone who may connect keep the helper busy.
    // An address-sanitized build's test programs, which play the app in end-to-end tests, run to ~800 MB;
    // the limit stays below the 2 GiB program that shows a giant is refused unread.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr std::uintmax_t maxExecutableBytes = 1536ull * 1024 * 1024;
#else
    static constexpr std::uintmax_t maxExecutableBytes = 512ull * 1024 * 1024;
#endif

    // The static-code calls, in the shape of the Security framework's: a status code and, on success,
    // the value. Symbolic links are followed inside the root.
    //   SecStaticCodeCreateWithPath        → createStaticCode
    //   SecStaticCodeCheckValidity         → checkValidity
    //   SecCodeCopySigningInformation      → signingInformation
    // staticCodeNotFound when nothing exists at the path.
    std::int32_t createStaticCode(std::string_view macPath, std::optional<StaticCode>& code) const;
    // The same for a folder the caller holds open, without resolving its path again.
    std::int32_t createStaticCode(const SystemRoot::Folder& folder, std::optional<StaticCode>& code) const;
    // The same for a bundle the caller has just reached at its canonical path, with no link on the way,
    // and found holding a Contents folder: nothing on disk is looked at again, only the records.
    std::int32_t createStaticCodeOfBundle(std::string_view canonicalPath,
                                          std::optional<StaticCode>& code) const;

    // 0 when the signature holds as far as the flags ask and the requirement (when given) is met.
    // Without doNotValidateResources (and doNotValidateExecutable) a bundle is re-hashed against its
    // Contents/_CodeSignature/CodeResources: an unsealed item in the bundle's top folder
    // (unsealedAppRoot), a missing (resourcesNotFound) or malformed (resourcesInvalid) seal, a changed
    // Info.plist (infoPlistFailed), a missing (badMainExecutable) or changed (signatureFailed) main
    // executable, a changed, added or removed file (badResource, or badNestedCode inside nested code)
    // each fail with their code. Otherwise unsignedCode, signatureFailed for a record marked invalid,
    // requirementFailed.
    std::int32_t checkValidity(const StaticCode& code, std::uint32_t flags,
                               const CodeRequirement* requirement = nullptr) const;
    // The same answer for code whose bundle a BundleWalk has just walked and hashed: the seal is
    // compared with what the walk found instead of reading the bundle again, wherever its findings
    // tell (a link where the seal check would follow one leaves it to the disk).
    std::int32_t checkValidity(const StaticCode& code, std::uint32_t flags, const WalkedBundle& walked) const;

    // Absent for unsigned code.
    std::optional<SigningInformation> signingInformation(const StaticCode& code) const;

  private:
    struct Registry;
    class ParsedRegistries;
    std::shared_ptr<const Registry> readRegistry() const;
    std::int32_t checkSealedResources(const std::string& bundlePath, std::uint32_t flags,
                                      const WalkedBundle* walked = nullptr) const;
    std::optional<SignatureRecord> lookupByMacPath(const Registry& registry,
                                                   const std::string& macPath) const;
    std::optional<std::string> contentHash(const std::filesystem::path& hostFile) const;
    std::optional<std::string> contentHash(int fd) const;

    std::shared_ptr<const SystemRoot> root_;
    // Asked about before every look-up, so spelled once.
    std::filesystem::path registryFile_;
    // Hashing a large program on every connection would be slow; its identity on disk (device, inode,
    // size, modification and change time) keys the cache.
    using FileKey = FileVersion;
    mutable std::mutex cacheMutex_;
    mutable std::map<FileKey, std::string> hashCache_;
    // The parsed registry and the identity of the file it came from: parsing thousands of records for
    // every question would dominate a scan, and a rewrite replaces the file (new inode).
    mutable std::mutex registryMutex_;
    mutable std::optional<FileKey> registryKey_;
    mutable std::shared_ptr<const Registry> registry_;
};

}  // namespace velmora::platform
