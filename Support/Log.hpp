#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "Support/RawValueEnum.hpp"

namespace velmora::support {

// The levels of the unified log, least severe first. `notice` is the platform's "default" level; the
// raw values are the names that VELMORA_LOG_LEVEL accepts and that each line shows.
enum class LogLevel { debug, info, notice, error, fault };

}  // namespace velmora::support

template <>
struct velmora::support::RawValueTraits<velmora::support::LogLevel> {
    static constexpr std::string_view typeName = "LogLevel";
    static constexpr std::array cases{
        std::pair{LogLevel::debug, std::string_view{"debug"}},
        std::pair{LogLevel::info, std::string_view{"info"}},
        std::pair{LogLevel::notice, std::string_view{"default"}},
        std::pair{LogLevel::error, std::string_view{"error"}},
        std::pair{LogLevel::fault, std::string_view{"fault"}},
    };
};

namespace velmora::support {

// Lines below this level are dropped before they reach any output or capture. It starts from the
// environment variable VELMORA_LOG_LEVEL (debug|info|default|error|fault, letter case ignored), info when
// unset or unknown.
LogLevel minimumLogLevel();
void setMinimumLogLevel(LogLevel level);

// Reads a level name as VELMORA_LOG_LEVEL gives it: a raw value of LogLevel in any letter case.
std::optional<LogLevel> parseLogLevelSetting(std::string_view text);

// How many bytes of one value a log line takes over; a longer value is cut at a character boundary
// and ends in "… (<n> Bytes)", n its full length. Tool output, plists and paths from outside can be
// any size, a line should not be.
inline constexpr std::size_t maxLoggedValueBytes = 1024;
// The same for a whole message (values that were cut already plus the message's own text).
inline constexpr std::size_t maxLoggedMessageBytes = 16 * 1024;

// Text as a log line shows it: one line that nobody can make look like two. Line breaks, tabs and
// every other control character (C0, DEL, C1, the Unicode line and paragraph separators, and the
// direction marks and controls, which would reorder the rest of the line: U+061C, U+200E, U+200F,
// U+202A–U+202E, U+2066–U+2069) are written as escapes ("\n", "\r", "\t", "\x1B", "\u{85}",
// "\u{202E}"), a byte that is not part of well-formed UTF-8 as "\xNN"; all other text, backslashes
// included, stays as it is, so escaping twice changes nothing more. Longer than `maxBytes`: cut as above.
std::string loggedText(std::string_view text, std::size_t maxBytes = maxLoggedValueBytes);

namespace detail {

// A text argument of a log call: formatted as loggedText() of it, cut at maxLoggedValueBytes.
struct LoggedValue {
    std::string_view text;
};

template <class A>
decltype(auto) loggedArgument(const A& argument) {
    if constexpr (std::is_convertible_v<const A&, std::string_view>) {
        return LoggedValue{std::string_view(argument)};
    } else {
        return (argument);
    }
}

}  // namespace detail

// A logger of one component: the subsystem is the application's identifier, the category names the
// component. Each line goes to stderr as
//   2025-01-02 10:11:12.345 [pid] default [de.quenlid.Velmora:scan] Nachricht
// and, when /dev/log exists, to syslog with the matching priority. Copies share their names.
//
// Every line is made safe in the logger, for every program alike: in the fmt-style forms each text value
// is escaped and cut to maxLoggedValueBytes before it is put in; a message passed whole is escaped as a
// whole and cut to maxLoggedMessageBytes (which the formatted forms pass through as well). Captures see
// the line as the outputs write it.
class Logger {
  public:
    Logger(std::string subsystem, std::string category);

    const std::string& subsystem() const noexcept { return names_->subsystem; }
    const std::string& category() const noexcept { return names_->category; }

    static bool isEnabled(LogLevel level) noexcept { return level >= minimumLogLevel(); }

    // Never throws: a line that cannot be written is lost, not the caller's work.
    void log(LogLevel level, std::string_view message) const noexcept;

    void debug(const std::string& message) const noexcept { log(LogLevel::debug, message); }
    void info(const std::string& message) const noexcept { log(LogLevel::info, message); }
    void notice(const std::string& message) const noexcept { log(LogLevel::notice, message); }
    void error(const std::string& message) const noexcept { log(LogLevel::error, message); }
    void fault(const std::string& message) const noexcept { log(LogLevel::fault, message); }

    // fmt-style forms; the text is only formatted when the level is on.
    template <class A0, class... A>
    void debug(fmt::format_string<A0, A...> format, A0&& arg0, A&&... args) const {
        logFormatted(LogLevel::debug, format, std::forward<A0>(arg0), std::forward<A>(args)...);
    }
    template <class A0, class... A>
    void info(fmt::format_string<A0, A...> format, A0&& arg0, A&&... args) const {
        logFormatted(LogLevel::info, format, std::forward<A0>(arg0), std::forward<A>(args)...);
    }
    template <class A0, class... A>
    void notice(fmt::format_string<A0, A...> format, A0&& arg0, A&&... args) const {
        logFormatted(LogLevel::notice, format, std::forward<A0>(arg0), std::forward<A>(args)...);
    }
    template <class A0, class... A>
    void error(fmt::format_string<A0, A...> format, A0&& arg0, A&&... args) const {
        logFormatted(LogLevel::error, format, std::forward<A0>(arg0), std::forward<A>(args)...);
    }
    template <class A0, class... A>
    void fault(fmt::format_string<A0, A...> format, A0&& arg0, A&&... args) const {
        logFormatted(LogLevel::fault, format, std::forward<A0>(arg0), std::forward<A>(args)...);
    }

  private:
    struct Names {
        std::string subsystem;
        std::string category;
        std::string tag;  // "subsystem:category", as the outputs show it
    };

    template <class... A>
    void logFormatted(LogLevel level, fmt::format_string<A...> format, A&&... args) const {
        if (isEnabled(level)) {
            // The format string was checked against the arguments as given; text arguments are put in
            // through their escaping stand-in, which honours the same width, fill and precision.
            log(level, fmt::vformat(fmt::string_view(format),
                                    fmt::make_format_args(detail::loggedArgument(args)...)));
        }
    }

    std::shared_ptr<const Names> names_;
};

struct LogEntry {
    LogLevel level;
    std::string subsystem;
    std::string category;
    std::string message;

    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// Collects every line written, by any thread, while it lives (after the minimum-level filter). The lines
// still go to the outputs as well. Several captures may live at once; each sees every line.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogEntry> entries() const;

  private:
    friend class LogCore;
    std::vector<LogEntry> entries_;  // guarded by the registry's mutex in Log.cpp
};

}  // namespace velmora::support

template <>
struct fmt::formatter<velmora::support::detail::LoggedValue> : fmt::formatter<fmt::string_view> {
    template <class FormatContext>
    auto format(const velmora::support::detail::LoggedValue& value, FormatContext& context) const {
        const std::string text = velmora::support::loggedText(value.text);
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(text.data(), text.size()), context);
    }
};
