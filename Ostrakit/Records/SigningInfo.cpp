/*
 * Extracts a developer name from a signing summary, and hashes and codes signing info as JSON.
 * developerNameFromSummary() strips a label before ": ", then the team ID in parentheses, then
 * surrounding blanks measured by Unicode character rather than by byte.
 */
#include "Ostrakit/Records/SigningInfo.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Support/Hasher.hpp"

namespace ostrakit {

namespace {

// The horizontal tab and the space separators (general category Zs); line breaks are not among them.
bool isTrimmedSpace(UChar32 c) {
    // U8_NEXT and U8_PREV give a negative value for ill-formed bytes, and the c >= 0 test keeps
    // such bytes from being trimmed.
    return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR);
}

std::string_view trimmingSpaces(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (!isTrimmedSpace(c)) {
            break;
        }
        start = next;
    }
    int32_t end = length;
    // Walks back from the end but never past start, so a text of only spaces ends with start equal
    // to end and an empty view.
    while (end > start) {
        int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, previous, c);
        if (!isTrimmedSpace(c)) {
            break;
        }
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace

// The shared value for an unreadable signature: no team, not notarized, no developer name.
const SigningInfo SigningInfo::unknown{Kind::unknown, std::nullopt, false, std::nullopt};

std::optional<std::string> SigningInfo::developerNameFromSummary(std::string_view summary,
                                                                 const std::optional<std::string>& teamID) {
    std::string_view text = summary;
    // Only the first ": " splits, so "Label: A: B" keeps "A: B".
    if (const auto separator = text.find(": "); separator != std::string_view::npos) {
        text.remove_prefix(separator + 2);
    }
    if (teamID) {
        const std::string suffix = " (" + *teamID + ")";
        // The suffix must match exactly: summary "Label: Some Dev (T1)" with team "T1" gives "Some
        // Dev"; without a team ID the parentheses stay.
        if (text.ends_with(suffix)) {
            text.remove_suffix(suffix.size());
        }
    }
    text = trimmingSpaces(text);
    // A summary that is only a label, a team or blanks gives no name.
    if (text.empty()) {
        return std::nullopt;
    }
    return std::string(text);
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::SigningInfo>::operator()(const ostrakit::SigningInfo& value) const {
    // Mixes all four fields in declaration order.
    return velmora::support::Hasher{}
        .add(value.kind)
        .add(value.teamID)
        .add(value.isNotarized)
        .add(value.developerName)
        .value();
}

namespace velmora::support {

Json JsonCoding<ostrakit::SigningInfo>::encode(const ostrakit::SigningInfo& value) {
    JsonObjectEncoder out;
    // teamID and developerName are omitted when absent; kind and isNotarized are always written
    // and are required on decode.
    out.encode("kind", value.kind)
        .encodeIfPresent("teamID", value.teamID)
        .encode("isNotarized", value.isNotarized)
        .encodeIfPresent("developerName", value.developerName);
    return std::move(out).finish();
}

ostrakit::SigningInfo JsonCoding<ostrakit::SigningInfo>::decode(const JsonDecoder& decoder) {
    const JsonKeyedDecoder object = decoder.object();
    return ostrakit::SigningInfo{
        .kind = object.decode<ostrakit::SigningInfo::Kind>("kind"),
        .teamID = object.decodeIfPresent<std::string>("teamID"),
        .isNotarized = object.decode<bool>("isNotarized"),
        .developerName = object.decodeIfPresent<std::string>("developerName"),
    };
}

}  // namespace velmora::support
