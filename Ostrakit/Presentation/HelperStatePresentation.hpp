#pragma once

#include <cstddef>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Ostrakit/HelperClient/HelperState.hpp"
#include "Ostrakit/Presentation/PresentationTone.hpp"
#include "Support/RawValueEnum.hpp"

namespace ostrakit {

// What the interface shows about the privileged helper: a status text, a tone, and the one action it
// offers for the state, if any.
struct HelperStatePresentation {
    enum class Action { install, approve, reinstall };

    std::string text;
    PresentationTone tone = PresentationTone::neutral;
    std::optional<Action> action;

    HelperStatePresentation() = default;
    HelperStatePresentation(std::string text, PresentationTone tone, std::optional<Action> action)
        : text(std::move(text)), tone(tone), action(action) {}
    explicit HelperStatePresentation(const HelperState& state);

    // The button title: "Installieren", "Genehmigen", "Neu installieren".
    static std::string_view title(Action action);
    std::string_view systemImage() const { return ostrakit::systemImage(tone); }

    friend bool operator==(const HelperStatePresentation&, const HelperStatePresentation&) = default;
};

}  // namespace ostrakit

template <>
struct velmora::support::RawValueTraits<ostrakit::HelperStatePresentation::Action> {
    using A = ostrakit::HelperStatePresentation::Action;
    static constexpr std::string_view typeName = "HelperStatePresentation.Action";
    static constexpr std::array cases{
        std::pair{A::install, std::string_view{"install"}},
        std::pair{A::approve, std::string_view{"approve"}},
        std::pair{A::reinstall, std::string_view{"reinstall"}},
    };
};

template <>
struct std::hash<ostrakit::HelperStatePresentation> {
    std::size_t operator()(const ostrakit::HelperStatePresentation& value) const;
};
