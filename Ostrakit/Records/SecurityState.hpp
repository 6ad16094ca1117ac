#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "Support/RawValueEnum.hpp"

namespace ostrakit {

// How a security setting is rated; unknown when it could not be read in this scan.
enum class SecurityState { good, warning, critical, unknown };

// True when both states are known and `state` comes before `than` in good, warning, critical. Unknown is
// neither less nor more severe than anything, itself included: "got worse" needs two readings.
bool isLessSevere(SecurityState state, SecurityState than);

// good 0, unknown 1, warning 2, critical 3: the worst of several states is the one of highest rank.
int severityRank(SecurityState state);

}  // namespace ostrakit

template <>
struct velmora::support::RawValueTraits<ostrakit::SecurityState> {
    using State = ostrakit::SecurityState;
    static constexpr std::string_view typeName = "SecurityState";
    static constexpr std::array cases{
        std::pair{State::good, std::string_view{"good"}},
        std::pair{State::warning, std::string_view{"warning"}},
        std::pair{State::critical, std::string_view{"critical"}},
        std::pair{State::unknown, std::string_view{"unknown"}},
    };
};
