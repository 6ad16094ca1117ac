#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "Support/RawValueEnum.hpp"

namespace ostrakit {

// The eight security settings the posture source checks. The raw value is the identifier of the check of
// that kind and names the kind wherever it is written as text ("securityCheck:<raw value>").
// allCases<SecurityCheckKind>() lists them in declared order, which is also the order of the cases of
// SecurityFacts.
enum class SecurityCheckKind {
    fileVault,
    firewall,
    sip,
    gatekeeper,
    xprotect,
    automaticUpdates,
    pendingUpdates,
    mdmEnrollment,
};

}  // namespace ostrakit

template <>
struct velmora::support::RawValueTraits<ostrakit::SecurityCheckKind> {
    using Kind = ostrakit::SecurityCheckKind;
    static constexpr std::string_view typeName = "SecurityCheckKind";
    static constexpr std::array cases{
        std::pair{Kind::fileVault, std::string_view{"fileVault"}},
        std::pair{Kind::firewall, std::string_view{"firewall"}},
        std::pair{Kind::sip, std::string_view{"sip"}},
        std::pair{Kind::gatekeeper, std::string_view{"gatekeeper"}},
        std::pair{Kind::xprotect, std::string_view{"xprotect"}},
        std::pair{Kind::automaticUpdates, std::string_view{"automaticUpdates"}},
        std::pair{Kind::pendingUpdates, std::string_view{"pendingUpdates"}},
        std::pair{Kind::mdmEnrollment, std::string_view{"mdmEnrollment"}},
    };
};
