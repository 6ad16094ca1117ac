#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "Support/RawValueEnum.hpp"

namespace ostrakit {

// How a banner or badge colours its message.
enum class PresentationTone { positive, neutral, warning, critical };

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
