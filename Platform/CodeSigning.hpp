#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "Platform/CodeRequirement.hpp"
#include "Platform/SignatureRecord.hpp"
#include "Platform/SocketPeer.hpp"
#include "Platform/SystemRoot.hpp"

namespace velmora::platform {

// The code signatures of a simulated Mac: the records the simulator keeps in
// <root>/.simulator/signatures.json, by Mac path and by the SHA-256 of a program's content.
//
// A program inside an app bundle (…/X.app/Contents/MacOS/x) carries its bundle's signature, as on a Mac.
// Programs outside the root (the built Velmora and its helper, a test program) are known by content
// hash only. The file is read afresh for every question, so a record the simulator adds or removes
// counts from the next check on.
class CodeSigning {
  public:
    explicit CodeSigning(std::shared_ptr<const SystemRoot> root);

    // The record kept for the code at a Mac path: the path itself, or its enclosing app bundle when it
    // is a bundle's executable. nullopt when none is kept or the records cannot be read.
    std::optional<SignatureRecord> signatureForPath(const std::string& macPath) const;

    // The record of the code a connected process runs, as the kernel sees it now. A traced process
    // counts as carrying the debugging entitlement (com.apple.security.get-task-allow): a debugger
    // attached to it can change its code, as that entitlement permits on a Mac.
    std::optional<SignatureRecord> signatureForPeer(const SocketPeer& peer) const;

    // The dynamic validity check of a connecting process: signed, the signature holds, and it
    // satisfies the requirement. Every doubt is a refusal.
    bool peerSatisfies(const SocketPeer& peer, const CodeRequirement& requirement) const;

    static constexpr const char* getTaskAllowEntitlement = "com.apple.security.get-task-allow";

  private:
    struct Registry;
    std::optional<Registry> readRegistry() const;
    std::optional<SignatureRecord> lookupByMacPath(const Registry& registry,
                                                   const std::string& macPath) const;
    std::optional<std::string> contentHash(const std::filesystem::path& hostFile) const;

    std::shared_ptr<const SystemRoot> root_;
    // Hashing a large program on every connection would be slow; its identity on disk keys the cache.
    using FileKey = std::tuple<dev_t, ino_t, off_t, std::int64_t, std::int64_t>;
    mutable std::mutex cacheMutex_;
    mutable std::map<FileKey, std::string> hashCache_;
};

}  // namespace velmora::platform
