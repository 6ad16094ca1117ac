#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/CodeResources.hpp"
#include "Platform/FolderListing.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/ContinuousClock.hpp"

namespace velmora::platform {

// What a clean BundleWalk that was asked to look closer found in the bundle. Relative paths are
// relative to the bundle folder ("Contents/MacOS/Foo").
struct WalkedBundle {
    // The canonical Mac path of the walked folder.
    std::string bundlePath;
    // The entries (d_type, never DT_UNKNOWN) of the kept folders that were listed in full, by the
    // folders' relative paths; a kept folder missing here tells nothing about its entries.
    std::map<std::string, std::vector<FolderEntry>, std::less<>> listings;
    // "Contents" or "" (the bundle folder), when the content folder was hashed; absent when it was
    // not asked for, "Contents" is a link, or the content folder could not be listed.
    std::optional<std::string> content;
    // Every item below the content folder with its digest as sealed, as CodeResources::digestsBelow
    // gives them; `sealedComplete` is false when a folder below could not be read.
    std::map<std::string, std::optional<CodeResources::Digest>> sealed;
    bool sealedComplete = true;
    // The digest of the content folder's Info.plist as sealed (absent when there is none or it is
    // neither a file nor a link), and its bytes when it is a regular file of at most
    // BundleWalk::infoPlistBytesLimit bytes that could be read.
    std::optional<CodeResources::Digest> infoPlistDigest;
    std::optional<std::string> infoPlistBytes;
    // The seal file (<content>/_CodeSignature/CodeResources) as support::readFileAt reads it:
    // absent when it could not be read (no regular file, too large, a read error) or not present.
    std::optional<std::string> sealBytes;

    // The d_type of the item at a relative path; absent when nothing is there. Only meaningful when
    // isListed(the folder holding it).
    std::optional<unsigned char> typeAt(std::string_view relativePath) const;
    bool isListed(std::string_view relativeFolder) const { return listings.contains(relativeFolder); }
};

// The one walk of a deep signature check over a bundle folder. It looks for FIFOs, sockets and devices,
// which reading could hang on (a link is looked through, inside the root, and counted against a
// limit), and, when asked, hashes the bundle's content folder on the same pass as its seal check
// wants it and keeps what the bundle's structure checks ask about: the entries of the bundle folder, of
// the content folder and of its signature and executable folders, the Info.plist and the seal file.
// Each folder is listed once and entered with openat one name at a time, so no link is ever followed
// and no path walked twice; each file is read through one open.
//
// The content folder is "Contents" when the bundle has a real folder of that name, else the bundle
// folder itself.
class BundleWalk {
  public:
    enum class Outcome {
        // Neither a special file nor a link to one.
        clean,
        specialFile,
        // More links than allowed, or out of time.
        gaveUp,
    };

    static constexpr std::size_t infoPlistBytesLimit = 1'048'576;

    // `name` below a folder given relative to the bundle; an empty folder is the bundle itself.
    static std::string joined(std::string_view folder, std::string_view name);

    // `timeLimit` counts the walk's own time from now on: the time spent reading and hashing files is
    // added to it, so that a bundle of a few large files is not given up on where the bare walk
    // would have finished.
    BundleWalk(const SystemRoot& root, std::size_t symlinkLimit, std::chrono::nanoseconds timeLimit,
               const support::ContinuousClock& clock);

    // Walks everything below an open folder; with `findings`, also hashes its content folder and
    // fills them in (what they hold after an outcome other than clean means nothing).
    Outcome run(const SystemRoot::Folder& folder, WalkedBundle* findings = nullptr);

  private:
    struct Walker;
    const SystemRoot& root_;
    std::size_t symlinkLimit_;
    support::ContinuousInstant deadline_;
    const support::ContinuousClock& clock_;
};

}  // namespace velmora::platform
