#include "Support/DateText.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace velmora::support {

namespace {

// Building a formatter loads the locale's patterns; a list of rows asks for the same one again and again.
// ICU formatters carry mutable state, so each thread keeps its own.
struct CachedFormat {
    std::string localeID;
    std::string timeZoneID;
    std::unique_ptr<icu::DateFormat> format;
};

icu::DateFormat* formatFor(const Calendar& calendar, std::string_view localeID) {
    thread_local CachedFormat cached;
    if (cached.format && cached.localeID == localeID && cached.timeZoneID == calendar.timeZoneID()) {
        return cached.format.get();
    }
    const std::string id(localeID);
    UErrorCode status = U_ZERO_ERROR;
    // The skeleton of the abbreviated date: year, short month name, day; the locale orders them.
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createInstanceForSkeleton(
        icu::UnicodeString(u"yMMMd"), icu::Locale(id.c_str()), status));
    if (U_FAILURE(status) || !format) {
        return nullptr;
    }
    const std::string& zone = calendar.timeZoneID();
    format->adoptTimeZone(icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(zone.data(), static_cast<int32_t>(zone.size())))));
    cached = CachedFormat{id, zone, std::move(format)};
    return cached.format.get();
}

}  // namespace

std::string abbreviatedDateText(Date date, const Calendar& calendar, std::string_view localeID) {
    const double milliseconds = date.unixTime() * 1000.0;
    icu::DateFormat* format = std::isfinite(milliseconds) ? formatFor(calendar, localeID) : nullptr;
    if (format == nullptr) {
        return {};
    }
    icu::UnicodeString text;
    format->format(milliseconds, text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

}  // namespace velmora::support
