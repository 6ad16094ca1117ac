#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ostrakit {

// What was found as the icon of a path: the bytes of the bundle's own icon file, or which generic
// symbol stands in for it.
class AppIcon {
  public:
    enum class Kind {
        // The complete icon file, at most 4 MiB, beginning with "icns".
        icns,
        // A bundle without a usable icon file, a wrapped iOS application, a link out of the system's
        // folders, or a read that was refused or timed out.
        genericApplication,
        // Something other than a folder.
        genericExecutable,
        // Nothing at the path (or a link whose target is gone).
        missing,
    };

    static AppIcon icns(std::string bytes) { return AppIcon(Kind::icns, std::move(bytes)); }
    static AppIcon genericApplication() { return AppIcon(Kind::genericApplication, {}); }
    static AppIcon genericExecutable() { return AppIcon(Kind::genericExecutable, {}); }
    static AppIcon missing() { return AppIcon(Kind::missing, {}); }

    Kind kind() const { return kind_; }
    // The file's bytes for icns; empty otherwise.
    const std::string& bytes() const { return bytes_; }

    friend bool operator==(const AppIcon&, const AppIcon&) = default;

  private:
    AppIcon(Kind kind, std::string bytes) : kind_(kind), bytes_(std::move(bytes)) {}

    Kind kind_;
    std::string bytes_;
};

// An icon with the revision under which the loader keeps it: 0 for a result that was not cached,
// 1 and up, unique per loader, for cached ones, so views can tell a changed icon from the one they hold.
struct LoadedAppIcon {
    AppIcon icon;
    std::uint64_t revision = 0;

    friend bool operator==(const LoadedAppIcon&, const LoadedAppIcon&) = default;
};

class AppIconReading {
  public:
    virtual ~AppIconReading() = default;

    // Blocking.
    virtual AppIcon readIcon(std::string_view path) const = 0;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::AppIcon> {
    std::size_t operator()(const ostrakit::AppIcon& value) const {
        return std::hash<std::string>{}(value.bytes()) * 31 + static_cast<std::size_t>(value.kind());
    }
};

template <>
struct std::hash<ostrakit::LoadedAppIcon> {
    std::size_t operator()(const ostrakit::LoadedAppIcon& value) const {
        return std::hash<ostrakit::AppIcon>{}(value.icon) * 31 + std::hash<std::uint64_t>{}(value.revision);
    }
};
