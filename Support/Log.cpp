/*
 * Turns each log call into one escaped, length-limited line and hands it to every live capture and
 * every output. The minimum level is an atomic that is read from the environment once, on first
 * use, and is checked in Logger before any text is built. Logger::log runs loggedText over the
 * message and passes it to the never-destroyed LogCore. LogCore appends a LogEntry to each
 * registered LogCapture, then gives one spdlog message to a stderr sink and, when /dev/log existed
 * at start, a syslog sink. Levels are translated both ways between LogLevel and spdlog's levels,
 * so the formatters and syslog show this system's names and priorities.
 */
#include "Support/Log.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <syslog.h>
#include <unistd.h>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace velmora::support {

namespace {

// spdlog has no "default" level between info and error; its warn level stands in for it, since this
// system never logs a warning of its own.
spdlog::level::level_enum spdlogLevel(LogLevel level) {
    switch (level) {
        case LogLevel::debug:
            return spdlog::level::debug;
        case LogLevel::info:
            return spdlog::level::info;
        case LogLevel::notice:
            return spdlog::level::warn;
        case LogLevel::error:
            return spdlog::level::err;
        case LogLevel::fault:
            return spdlog::level::critical;
    }
    // Reached only for a value outside the five enumerators, which a cast can produce; such a line
    // goes out as info.
    return spdlog::level::info;
}

// The inverse of spdlogLevel: each of the five levels comes back as itself, and trace folds into
// debug. off and n_levels are no message levels, so they fall through to info.
LogLevel logLevel(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
        case spdlog::level::debug:
            return LogLevel::debug;
        case spdlog::level::info:
            return LogLevel::info;
        case spdlog::level::warn:
            return LogLevel::notice;
        case spdlog::level::err:
            return LogLevel::error;
        case spdlog::level::critical:
            return LogLevel::fault;
        case spdlog::level::off:
        case spdlog::level::n_levels:
            break;
    }
    return LogLevel::info;
}

// The pattern flag %* writes our level name, since spdlog's own names ("warning", "critical") are not
// the levels this system speaks of.
class LevelNameFlag final : public spdlog::custom_flag_formatter {
  public:
    // Writes the raw value rather than spdlog's name, so a notice line shows "default" and a fault
    // line shows "fault".
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        const std::string_view name = rawValue(logLevel(msg.level));
        dest.append(name.data(), name.data() + name.size());
    }
    // The flag holds no state, so a fresh instance is as good as a copy.
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelNameFlag>();
    }
};

// spdlog's own syslog sink maps its warn level to LOG_WARNING; ours is the platform's default level,
// which syslog calls notice.
class SyslogSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    SyslogSink() { ::openlog(nullptr, LOG_PID, LOG_USER); }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        ::syslog(priority(logLevel(msg.level)), "%.*s", static_cast<int>(formatted.size()), formatted.data());
    }
    void flush_() override {}

  private:
    static int priority(LogLevel level) {
        switch (level) {
            case LogLevel::debug:
                return LOG_DEBUG;
            case LogLevel::info:
                return LOG_INFO;
            case LogLevel::notice:
                return LOG_NOTICE;
            case LogLevel::error:
                return LOG_ERR;
            case LogLevel::fault:
                return LOG_CRIT;
        }
        return LOG_INFO;
    }
};

std::unique_ptr<spdlog::formatter> makeFormatter(const std::string& pattern) {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<LevelNameFlag>('*').set_pattern(pattern);
    return formatter;
}

// An empty value counts as unset. The warning goes straight to stderr because this runs while the
// level is first initialised, and logging through Logger here would re-enter that initialisation.
LogLevel levelFromEnvironment() {
    const char* value = std::getenv("VELMORA_LOG_LEVEL");
    if (value == nullptr || *value == '\0') {
        return LogLevel::info;
    }
    if (const auto level = parseLogLevelSetting(value)) {
        return *level;
    }
    std::fprintf(stderr,
                 "VELMORA_LOG_LEVEL hat den unbekannten Wert \"%s\"; erlaubt sind debug, info, default, "
                 "error und fault. Es gilt info.\n",
                 value);
    return LogLevel::info;
}

std::atomic<LogLevel>& minimumLevelStorage() {
    // Initialised once, thread-safely, on first use; setMinimumLogLevel overrides it from then on.
    static std::atomic<LogLevel> level{levelFromEnvironment()};
    return level;
}

}  // namespace

// The outputs and the live captures, made once on first use. Never destroyed, so that a line logged from
// another static object's destructor or a detached thread at exit still finds them.
class LogCore {
  public:
    static LogCore& shared() {
        static LogCore* core = new LogCore();
        return *core;
    }

    void write(LogLevel level, std::string_view tag, std::string_view subsystem, std::string_view category,
               std::string_view message) {
        // The counter lets write skip the mutex while no capture lives; acquire pairs with the
        // release stores in add and remove. Captures get the message already escaped and cut, as
        // the outputs do.
        if (captureCount_.load(std::memory_order_acquire) > 0) {
            std::lock_guard lock(capturesMutex_);
            for (LogCapture* capture : captures_) {
                capture->entries_.push_back(
                    LogEntry{level, std::string(subsystem), std::string(category), std::string(message)});
            }
        }
        // Built once for all sinks; the tag stands as the logger name, so %n shows
        // "subsystem:category". The message only views tag and message, which outlive this call.
        const spdlog::details::log_msg msg(spdlog::source_loc{},
                                           spdlog::string_view_t(tag.data(), tag.size()), spdlogLevel(level),
                                           spdlog::string_view_t(message.data(), message.size()));
        for (const auto& sink : sinks_) {
            sink->log(msg);
        }
    }

    void add(LogCapture* capture) {
        std::lock_guard lock(capturesMutex_);
        captures_.push_back(capture);
        // Stored under the lock, so the counter always matches the list once the lock is released.
        captureCount_.store(captures_.size(), std::memory_order_release);
    }

    void remove(LogCapture* capture) {
        std::lock_guard lock(capturesMutex_);
        std::erase(captures_, capture);
        captureCount_.store(captures_.size(), std::memory_order_release);
    }

    std::vector<LogEntry> entries(const LogCapture* capture) {
        std::lock_guard lock(capturesMutex_);
        // Returned as a copy under the lock, because writers on other threads may be appending at
        // the same time.
        return capture->entries_;
    }

  private:
    LogCore() {
        auto stderrSink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        stderrSink->set_formatter(makeFormatter("%Y-%m-%d %H:%M:%S.%e [%P] %* [%n] %v"));
        sinks_.push_back(stderrSink);
        // Checked only once, when the core is built; a log socket that appears later is not picked
        // up.
        if (::access("/dev/log", F_OK) == 0) {
            auto syslogSink = std::make_shared<SyslogSink>();
            syslogSink->set_formatter(makeFormatter("[%n] %v"));
            sinks_.push_back(syslogSink);
        }
    }

    std::vector<spdlog::sink_ptr> sinks_;  // fixed after construction; each sink locks itself
    std::mutex capturesMutex_;
    std::vector<LogCapture*> captures_;
    std::atomic<std::size_t> captureCount_{0};
};

namespace {

// The length of the well-formed UTF-8 sequence at `i` and its code point; 0 when there is none.
std::size_t utf8Sequence(std::string_view text, std::size_t i, char32_t& codePoint) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t minimum = 0;
    // The lead byte gives the length. C0 and C1 are left out because they could only start
    // overlong two-byte forms, and bytes above F4 would exceed U+10FFFF. For example, C3 A9 gives
    // (0x03 << 6) | 0x29 = 0xE9, length 2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed.
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms, such as E0 80 80, which decodes to 0 below the minimum 0x800. Also
    // rejects values past U+10FFFF and UTF-16 surrogates.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// The marks and controls that change the order in which a terminal draws the text around them.
bool isDirectionFormatting(char32_t codePoint) {
    return codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F ||
           (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

}  // namespace

std::string loggedText(std::string_view text, std::size_t maxBytes) {
    std::string result;
    // Sixteen bytes are added as room for the cut note; escapes can still grow the result beyond
    // the reserve.
    result.reserve(std::min(text.size(), maxBytes) + 16);
    std::size_t i = 0;
    // The note gives the full input size, so a 20000-byte message at limit 16384 ends in "… (20000
    // Bytes)".
    const auto cut = [&] { result += "… (" + std::to_string(text.size()) + " Bytes)"; };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            // maxBytes counts input bytes, not output bytes, so exactly maxBytes ASCII bytes are
            // kept even if escaping them doubles their size.
            if (i >= maxBytes) {
                cut();
                break;
            }
            switch (c) {
                case '\n':
                    result += "\\n";
                    break;
                case '\r':
                    result += "\\r";
                    break;
                case '\t':
                    result += "\\t";
                    break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        result += fmt::format("\\x{:02X}", c);
                    } else {
                        result += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        char32_t codePoint = 0;
        const std::size_t length = utf8Sequence(text, i, codePoint);
        // A character is kept whole or not at all.
        if (i + std::max<std::size_t>(length, 1) > maxBytes) {
            cut();
            break;
        }
        if (length == 0) {
            // Only the lead byte is escaped; scanning resumes at the next byte, so a following
            // valid character is still read.
            result += fmt::format("\\x{:02X}", c);
            ++i;
            continue;
        }
        if ((codePoint >= 0x80 && codePoint <= 0x9F) || codePoint == 0x2028 || codePoint == 0x2029 ||
            isDirectionFormatting(codePoint)) {
            result += fmt::format("\\u{{{:X}}}", static_cast<std::uint32_t>(codePoint));
        } else {
            result.append(text.substr(i, length));
        }
        i += length;
    }
    return result;
}

std::optional<LogLevel> parseLogLevelSetting(std::string_view text) {
    std::string lowered(text);
    // Goes through unsigned char so tolower never gets a negative value; "DEFAULT" becomes
    // "default", which is notice.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return parseRawValue<LogLevel>(lowered);
}

LogLevel minimumLogLevel() {
    // Relaxed ordering is enough because the level is a lone flag, and no other data depends on
    // when its change is seen.
    return minimumLevelStorage().load(std::memory_order_relaxed);
}

void setMinimumLogLevel(LogLevel level) {
    minimumLevelStorage().store(level, std::memory_order_relaxed);
}

Logger::Logger(std::string subsystem, std::string category) {
    std::string tag = subsystem + ":" + category;
    // The tag is built once, and copies of the logger share it through the pointer instead of
    // rebuilding it.
    names_ = std::make_shared<const Names>(Names{std::move(subsystem), std::move(category), std::move(tag)});
}

void Logger::log(LogLevel level, std::string_view message) const noexcept {
    // Filtered before escaping, so a disabled line costs only this check.
    if (!isEnabled(level)) {
        return;
    }
    // The catch is needed because an exception leaving a noexcept function would end the process.
    try {
        LogCore::shared().write(level, names_->tag, names_->subsystem, names_->category,
                                loggedText(message, maxLoggedMessageBytes));
    } catch (...) {
        // Out of memory or a failing output: the line is lost, the caller goes on.
    }
}

LogCapture::LogCapture() {
    // Registered for its whole life; from here on, every line that passes the level filter is
    // appended.
    LogCore::shared().add(this);
}

LogCapture::~LogCapture() {
    // remove takes the same mutex that write holds while appending, so no line reaches this
    // capture once the destructor has run.
    LogCore::shared().remove(this);
}

std::vector<LogEntry> LogCapture::entries() const {
    return LogCore::shared().entries(this);
}

}  // namespace velmora::support
