#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Ostrakit/Foundation/FileIdentity.hpp"
#include "Ostrakit/Leftovers/LeftoverCandidate.hpp"
#include "Ostrakit/Leftovers/LibraryLayout.hpp"
#include "Ostrakit/Records/InstalledApp.hpp"

namespace ostrakit {

// Whether one path may go to the Trash.
struct RemovalVerdict {
    // Absent: allowed; else the German reason.
    std::optional<std::string> blockedReason;

    static RemovalVerdict allowed() { return {}; }
    static RemovalVerdict blocked(std::string reason) { return {std::move(reason)}; }
    bool isAllowed() const { return !blockedReason; }

    friend bool operator==(const RemovalVerdict&, const RemovalVerdict&) = default;
};

// The last line of defence of every removal. It allows exactly two kinds of items: an entry directly
// inside one of the layout's leftover locations, and an application bundle at most four levels inside
// an application folder. Everything else is refused with a short German reason: system and shared
// places (by name in any letter case, and by file identity, so another spelling or a second name of
// the folder does not get past), links and items reached through links, hidden entries, mount points,
// the locations themselves and all folders above them, and Apple's entries unless they belong to the
// Apple application being removed.
//
// Holds nothing but the layout; every check reads the file system afresh through the layout's root,
// so a verdict describes the disk at the moment of the call. Never throws, never logs.
class RemovalGuard {
  public:
    struct Inspection {
        // The identity of the inspected item when allowed; the reason when blocked.
        std::variant<FileIdentity, std::string> value;

        bool isAllowed() const { return std::holds_alternative<FileIdentity>(value); }
        const FileIdentity* identity() const { return std::get_if<FileIdentity>(&value); }
        const std::string* reason() const { return std::get_if<std::string>(&value); }
        RemovalVerdict verdict() const {
            return isAllowed() ? RemovalVerdict::allowed() : RemovalVerdict::blocked(*reason());
        }

        friend bool operator==(const Inspection&, const Inspection&) = default;
    };

    static constexpr std::string_view invalidPath = "Ungültiger Pfad";
    static constexpr std::string_view protectedPlace = "Geschützter Ort";
    static constexpr std::string_view missing = "Nicht vorhanden";
    static constexpr std::string_view symbolicLink = "Symbolischer Link";
    static constexpr std::string_view symbolicLinkInPath = "Symbolischer Link im Pfad";
    static constexpr std::string_view hiddenEntry = "Versteckter Eintrag";
    static constexpr std::string_view mountPoint = "Einhängepunkt";
    static constexpr std::string_view outsideAllowedPlaces = "Außerhalb der erlaubten Orte";
    static constexpr std::string_view appleEntry = "Apple-Eintrag";
    static constexpr std::string_view replaced = "Eintrag wurde ersetzt";

    explicit RemovalGuard(LibraryLayout layout) : layout_(std::move(layout)) {}

    const LibraryLayout& layout() const { return layout_; }

    // `appleIdentifier`: the lower-cased bundle identifier of an Apple application being removed
    // (appleIdentifier(app) or removableAppleIdentifier); it unlocks that application's own entries in
    // the leftover locations. Absent for everything else.
    Inspection inspect(std::string_view path, const std::optional<std::string>& appleIdentifier) const;

    // The reason the path is refused, none when it may go.
    std::optional<std::string> blockingReason(std::string_view path) const;
    std::optional<std::string> blockingReason(std::string_view path, const InstalledApp& app) const;
    // The check right before a candidate is trashed: the inspection, and then the item must still be
    // the one recorded when it was found (device, inode and type); a candidate without a recorded
    // identity is always refused.
    std::optional<std::string> blockingReason(const LeftoverCandidate& candidate,
                                              const std::optional<InstalledApp>& app) const;

    // The lower-cased identifier of a removable Apple application (Apple-signed, or from the App Store
    // and signed for it, with a "com.apple." identifier that is none of the system's own); else none.
    std::optional<std::string> appleIdentifier(const InstalledApp& app) const;

  private:
    LibraryLayout layout_;
};

}  // namespace ostrakit
