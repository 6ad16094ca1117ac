#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "Support/RawValueEnum.hpp"

namespace ostrakit {

// What a leftover item is; the order of the cases is the order they are listed in.
enum class LeftoverKind {
    appBundle,
    container,
    groupContainer,
    applicationSupport,
    caches,
    preferences,  // also the files in ByHost
    savedState,
    httpStorage,
    webKit,
    logs,
    applicationScripts,
};

// How sure the scan is that an item belongs to the application.
enum class LeftoverConfidence { safe, uncertain };

// How the entry names of a location carry a bundle identifier.
enum class LeftoverNaming {
    // The name is the identifier.
    bundleID,
    // The identifier followed by ".plist".
    preferences,
    // The identifier followed by ".savedState".
    savedState,
    // A group-container name: "group." plus an identifier, or a team identifier, "." and a rest.
    groupContainer,
};

}  // namespace ostrakit

template <>
struct velmora::support::RawValueTraits<ostrakit::LeftoverKind> {
    using Kind = ostrakit::LeftoverKind;
    static constexpr std::string_view typeName = "LeftoverKind";
    static constexpr std::array cases{
        std::pair{Kind::appBundle, std::string_view{"appBundle"}},
        std::pair{Kind::container, std::string_view{"container"}},
        std::pair{Kind::groupContainer, std::string_view{"groupContainer"}},
        std::pair{Kind::applicationSupport, std::string_view{"applicationSupport"}},
        std::pair{Kind::caches, std::string_view{"caches"}},
        std::pair{Kind::preferences, std::string_view{"preferences"}},
        std::pair{Kind::savedState, std::string_view{"savedState"}},
        std::pair{Kind::httpStorage, std::string_view{"httpStorage"}},
        std::pair{Kind::webKit, std::string_view{"webKit"}},
        std::pair{Kind::logs, std::string_view{"logs"}},
        std::pair{Kind::applicationScripts, std::string_view{"applicationScripts"}},
    };
};

template <>
struct velmora::support::RawValueTraits<ostrakit::LeftoverConfidence> {
    static constexpr std::string_view typeName = "LeftoverConfidence";
    static constexpr std::array cases{
        std::pair{ostrakit::LeftoverConfidence::safe, std::string_view{"safe"}},
        std::pair{ostrakit::LeftoverConfidence::uncertain, std::string_view{"uncertain"}},
    };
};
