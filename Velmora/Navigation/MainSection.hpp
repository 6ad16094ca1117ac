#pragma once

#include <array>
#include <string_view>
#include <utility>

#include <QString>

#include "Support/RawValueEnum.hpp"

namespace velmora::app {

// The sections of the main window, in the order of the sidebar.
enum class MainSection { overview, apps, cleanup, permissions, autostart, security, history };

// "Übersicht", "Apps", "Aufräumen", "Berechtigungen", "Autostart", "Sicherheit", "Verlauf".
QString title(MainSection section);
// The symbol of the section's sidebar row and of its empty list.
std::string_view symbolName(MainSection section);

// How the permissions screen groups its list.
enum class PermissionsGrouping { byApp, byService };

// "Nach App", "Nach Berechtigung".
QString title(PermissionsGrouping grouping);

}  // namespace velmora::app

template <>
struct velmora::support::RawValueTraits<velmora::app::MainSection> {
    using T = velmora::app::MainSection;
    static constexpr std::string_view typeName = "MainSection";
    static constexpr std::array cases{
        std::pair{T::overview, std::string_view{"overview"}},
        std::pair{T::apps, std::string_view{"apps"}},
        std::pair{T::cleanup, std::string_view{"cleanup"}},
        std::pair{T::permissions, std::string_view{"permissions"}},
        std::pair{T::autostart, std::string_view{"autostart"}},
        std::pair{T::security, std::string_view{"security"}},
        std::pair{T::history, std::string_view{"history"}},
    };
};
