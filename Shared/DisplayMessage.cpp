/*
 * Turns errors into the text shown to the user and formats durations in seconds with German number
 * conventions.
 */
#include "Shared/DisplayMessage.hpp"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace velmora::shared {

std::string displayMessage(const std::exception& error) {
    return error.what();
}

std::string displayMessage(const std::exception_ptr& error) {
    try {
        // Rethrowing is the only way to reach the object inside an exception_ptr: a std::exception
        // goes to the overload above, anything else gets the generic text.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return displayMessage(e);
    } catch (...) {
        return "Unbekannter Fehler";
    }
}

std::string formattedSeconds(std::chrono::nanoseconds duration) {
    const double seconds = std::chrono::duration<double>(duration).count();
    UErrorCode status = U_ZERO_ERROR;
    // The locale is named explicitly, so the user's own locale never changes the decimal
    // separator.
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(icu::Locale("de", "DE"), status));
    std::string text;
    if (U_SUCCESS(status) && format) {
        icu::UnicodeString formatted;
        format->format(seconds, formatted);
        formatted.toUTF8String(text);
    } else {
        // ICU carries its own locale data; without it, at least keep the German decimal comma.
        text = std::to_string(seconds);
        // std::to_string writes six fraction digits, so this path renders 2.5 as "2,500000 s";
        // only the point is swapped for a comma.
        for (char& c : text) {
            if (c == '.') {
                c = ',';
            }
        }
    }
    return text + " s";
}

}  // namespace velmora::shared
