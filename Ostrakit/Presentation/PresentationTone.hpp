#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "Support/RawValueEnum.hpp"

namespace ostrakit {

// The four-step scale of every judgement the screens show: banners, badges, facts, security rows, setup
// steps. Texts that carry a tone never pick a colour or symbol themselves; the tone's symbol is this one.
enum class PresentationTone { positive, neutral, warning, critical };

// "checkmark.circle.fill", "info.circle.fill", "exclamationmark.triangle.fill", "xmark.octagon.fill".
std::string_view systemImage(PresentationTone tone);

}  // namespace ostrakit

template <>
struct velmora::support::RawValueTraits<ostrakit::PresentationTone> {
    using T = ostrakit::PresentationTone;
    static constexpr std::string_view typeName = "PresentationTone";
    static constexpr std::array cases{
        std::pair{T::positive, std::string_view{"positive"}},
        std::pair{T::neutral, std::string_view{"neutral"}},
        std::pair{T::warning, std::string_view{"warning"}},
        std::pair{T::critical, std::string_view{"critical"}},
    };
};
