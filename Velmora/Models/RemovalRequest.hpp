#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "Ostrakit/Records/InstalledApp.hpp"
#include "Support/RawValueEnum.hpp"

namespace velmora::app {

// One application and what the user wants done with it; while the main window holds one, the removal
// sheet is up.
struct RemovalRequest {
    enum class Mode {
        // The application with what it left in the user's Library.
        uninstall,
        // Only what it left behind; the application stays.
        leftovers,
    };

    ostrakit::InstalledApp app;
    Mode mode = Mode::uninstall;
    // Shown only, never confirmable. Every request the screens make has it false.
    bool isPreview = false;

    // The mode's raw value, "|", the application's path: the two modes of one app are two requests.
    std::string id() const;

    friend bool operator==(const RemovalRequest&, const RemovalRequest&) = default;
};

}  // namespace velmora::app

template <>
struct velmora::support::RawValueTraits<velmora::app::RemovalRequest::Mode> {
    using T = velmora::app::RemovalRequest::Mode;
    static constexpr std::string_view typeName = "RemovalRequest.Mode";
    static constexpr std::array cases{
        std::pair{T::uninstall, std::string_view{"uninstall"}},
        std::pair{T::leftovers, std::string_view{"leftovers"}},
    };
};
