#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Support/JsonCoding.hpp"
#include "Support/RawValueEnum.hpp"

namespace ostrakit {

// Who vouches for a piece of code: the kind of signer, the team, notarisation and the developer's name
// from the leaf certificate.
struct SigningInfo {
    // `unsigned_` because `unsigned` is a keyword; its raw value is "unsigned".
    enum class Kind { apple, appStore, developerID, development, adHoc, unsigned_, unknown };

    Kind kind = Kind::unknown;
    std::optional<std::string> teamID;
    bool isNotarized = false;
    std::optional<std::string> developerName;

    // A signature that could not be determined, including an inspection that ran out of time.
    static const SigningInfo unknown;

    // The developer's name from a certificate's subject summary such as
    // "Developer ID Application: Example Corp (ABCDE12345)": the part after the first ": ", without a
    // trailing " (<teamID>)" of exactly the given team, trimmed of tabs and space separators (not of line
    // breaks). The suffix is cut before trimming, so a suffix followed by a space stays.
    static std::optional<std::string> developerNameFromSummary(std::string_view summary,
                                                               const std::optional<std::string>& teamID);

    friend bool operator==(const SigningInfo&, const SigningInfo&) = default;
};

}  // namespace ostrakit

template <>
struct velmora::support::RawValueTraits<ostrakit::SigningInfo::Kind> {
    using Kind = ostrakit::SigningInfo::Kind;
    static constexpr std::string_view typeName = "SigningInfo.Kind";
    static constexpr std::array cases{
        std::pair{Kind::apple, std::string_view{"apple"}},
        std::pair{Kind::appStore, std::string_view{"appStore"}},
        std::pair{Kind::developerID, std::string_view{"developerID"}},
        std::pair{Kind::development, std::string_view{"development"}},
        std::pair{Kind::adHoc, std::string_view{"adHoc"}},
        std::pair{Kind::unsigned_, std::string_view{"unsigned"}},
        std::pair{Kind::unknown, std::string_view{"unknown"}},
    };
};

template <>
struct std::hash<ostrakit::SigningInfo> {
    std::size_t operator()(const ostrakit::SigningInfo& value) const;
};

// Stored as {"kind", "teamID"?, "isNotarized", "developerName"?}; a null optional reads as absent.
template <>
struct velmora::support::JsonCoding<ostrakit::SigningInfo> {
    static Json encode(const ostrakit::SigningInfo& value);
    static ostrakit::SigningInfo decode(const JsonDecoder& decoder);
};
