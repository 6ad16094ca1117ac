/*
 * Tests the logger. Logger values named by subsystem and category write lines at five ordered
 * levels, a process-wide minimum level drops the lines below it, and every LogCapture alive when a
 * line is written records it as a LogEntry. Values put into {} placeholders, and whole messages,
 * are escaped and cut to a length limit before they reach any output. Lines also go to stderr in a
 * fixed format and are written through at once, so they survive a kill. The fixture restores the
 * minimum level that each test changes.
 */
#include "Support/Log.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::support {
namespace {

constexpr const char* kSubsystem = "de.quenlid.Velmora";

// Every test sets the minimum level it needs; the one the process started with comes back afterwards.
class LogTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = minimumLogLevel(); }
    void TearDown() override { setMinimumLogLevel(saved_); }

  private:
    LogLevel saved_ = LogLevel::info;
};

TEST_F(LogTest, CaptureSeesLevelSubsystemCategoryAndMessage) {
    setMinimumLogLevel(LogLevel::debug);
    const Logger original(kSubsystem, "scan");
    const Logger logger = original;  // copies log under the same names
    EXPECT_EQ(logger.subsystem(), kSubsystem);
    EXPECT_EQ(logger.category(), "scan");

    // Created after the level is lowered to debug, so it holds exactly the seven lines below, the
    // debug line included.
    LogCapture capture;
    logger.debug("Fehlersuche");
    logger.info("Quelle gelesen: /Library/LaunchAgents");
    logger.notice(std::string("Scan beendet"));
    // Placeholders take the arguments in order, here a string and then an integer.
    logger.error("Laden fehlgeschlagen: {} ({} Einträge)", "/Users/anna/x.plist", 3);
    logger.fault("Unmöglicher Zustand {}", 'x');
    Logger(kSubsystem, "helper-client").info("{} ist {}", "Hilfsprogramm", "bereit");
    // Without arguments the text is used as it stands, so its braces survive.
    logger.info("Geschweifte Klammern {} bleiben, wenn nichts einzusetzen ist");

    const std::vector<LogEntry> expected{
        {LogLevel::debug, kSubsystem, "scan", "Fehlersuche"},
        {LogLevel::info, kSubsystem, "scan", "Quelle gelesen: /Library/LaunchAgents"},
        {LogLevel::notice, kSubsystem, "scan", "Scan beendet"},
        {LogLevel::error, kSubsystem, "scan", "Laden fehlgeschlagen: /Users/anna/x.plist (3 Einträge)"},
        {LogLevel::fault, kSubsystem, "scan", "Unmöglicher Zustand x"},
        {LogLevel::info, kSubsystem, "helper-client", "Hilfsprogramm ist bereit"},
        {LogLevel::info, kSubsystem, "scan", "Geschweifte Klammern {} bleiben, wenn nichts einzusetzen ist"},
    };
    // Entries compare field by field, in the order they were written.
    EXPECT_EQ(capture.entries(), expected);
}

TEST_F(LogTest, CapturesSeeOnlyTheLinesWrittenWhileTheyLive) {
    const Logger logger(kSubsystem, "history");
    setMinimumLogLevel(LogLevel::info);
    logger.info("vorher");
    // Starts after "vorher" was logged, so that line never appears in it.
    LogCapture outer;
    {
        LogCapture inner;
        logger.info("beide");
        // A line written while both captures live reaches each of them.
        EXPECT_EQ(inner.entries().size(), 1u);
    }
    // The inner capture is gone, so only the outer one still records.
    logger.info("nur außen");
    ASSERT_EQ(outer.entries().size(), 2u);
    EXPECT_EQ(outer.entries()[0].message, "beide");
    EXPECT_EQ(outer.entries()[1].message, "nur außen");
}

TEST_F(LogTest, LinesBelowTheMinimumLevelAreDropped) {
    const Logger logger(kSubsystem, "monitoring");
    // Pairs each minimum with the levels that survive it, which shows the order debug < info <
    // notice < error < fault.
    const std::vector<std::pair<LogLevel, std::vector<LogLevel>>> cases{
        {LogLevel::debug,
         {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::error, LogLevel::fault}},
        {LogLevel::info, {LogLevel::info, LogLevel::notice, LogLevel::error, LogLevel::fault}},
        {LogLevel::notice, {LogLevel::notice, LogLevel::error, LogLevel::fault}},
        {LogLevel::error, {LogLevel::error, LogLevel::fault}},
        {LogLevel::fault, {LogLevel::fault}},
    };
    for (const auto& [minimum, kept] : cases) {
        SCOPED_TRACE(rawValue(minimum));
        setMinimumLogLevel(minimum);
        LogCapture capture;
        logger.debug("d");
        logger.info("i");
        logger.notice("n");
        logger.error("e {}", 1);
        logger.fault("f");
        std::vector<LogLevel> seen;
        for (const auto& entry : capture.entries()) {
            seen.push_back(entry.level);
        }
        EXPECT_EQ(seen, kept);
        // isEnabled follows the current minimum, so info is enabled exactly when the minimum is
        // info or lower.
        EXPECT_EQ(Logger::isEnabled(LogLevel::info), minimum <= LogLevel::info);
    }
}

TEST_F(LogTest, LevelSettingNamesThePlatformLevels) {
    // Matching ignores case and takes "default" for notice. "notice" itself, unknown names, the
    // empty string and a leading space are all refused.
    const std::pair<const char*, std::optional<LogLevel>> cases[] = {
        {"debug", LogLevel::debug}, {"info", LogLevel::info},   {"default", LogLevel::notice},
        {"ERROR", LogLevel::error}, {"Fault", LogLevel::fault}, {"notice", std::nullopt},
        {"warn", std::nullopt},     {"", std::nullopt},         {" info", std::nullopt},
    };
    for (const auto& [text, level] : cases) {
        EXPECT_EQ(parseLogLevelSetting(text), level) << text;
    }
}

TEST_F(LogTest, StderrLineNamesTimeLevelSubsystemAndCategory) {
    setMinimumLogLevel(LogLevel::info);
    testing::internal::CaptureStderr();
    Logger(kSubsystem, "removal").notice("Objekt entfernt: {}", "~/Library/LaunchAgents/a.plist");
    const std::string output = testing::internal::GetCapturedStderr();
    // The expected shape is the date and time to the millisecond, a bracketed number, the level
    // (with notice printed as "default"), the subsystem and category in brackets, then the message
    // and a single newline.
    const std::regex line(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] default \[de\.quenlid\.Velmora:removal\] )"
        R"(Objekt entfernt: ~/Library/LaunchAgents/a\.plist\n)");
    EXPECT_TRUE(std::regex_match(output, line)) << output;
}

// A value from outside (a path, a label, a tool's output) cannot start a line of its own or hide
// behind terminal controls, nor turn the rest of the line around with a direction control: control
// characters come out escaped, other text as it was.
TEST_F(LogTest, ValuesCannotForgeLinesAndAreEscapedInTheLoggerItself) {
    setMinimumLogLevel(LogLevel::info);
    const Logger logger(kSubsystem, "helper");
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/L/x.plist\n2025-01-02 10:11:12.345 [1] default [de.quenlid.Velmora:helper] Plist entfernt",
         "/L/x.plist\\n2025-01-02 10:11:12.345 [1] default [de.quenlid.Velmora:helper] Plist entfernt"},
        {"a\rb\tc", "a\\rb\\tc"},
        {std::string("nul\0bell\a", 9) + "\x1b[2Jdel\x7f", "nul\\x00bell\\x07\\x1B[2Jdel\\x7F"},
        {"C1 \xc2\x85 und \xc2\x9b, Zeilentrenner \xe2\x80\xa8 \xe2\x80\xa9",
         "C1 \\u{85} und \\u{9B}, Zeilentrenner \\u{2028} \\u{2029}"},
        {"Rechnung\xe2\x80\xae"
         "fdp.exe \xe2\x80\xad\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9 \xe2\x80\xaa"
         " \xe2\x80\x8e\xe2\x80\x8f\xd8\x9c",
         "Rechnung\\u{202E}fdp.exe \\u{202D}\\u{2066}\\u{2067}\\u{2068}\\u{2069} \\u{202A} "
         "\\u{200E}\\u{200F}\\u{61C}"},
        {"kaputt \xff \xc3 \xed\xa0\x80 \xc0\xaf", "kaputt \\xFF \\xC3 \\xED\\xA0\\x80 \\xC0\\xAF"},
        {"Grüße aus Köln – ✓ 日本 🎉 C:\\Pfad\\n", "Grüße aus Köln – ✓ 日本 🎉 C:\\Pfad\\n"},
    };
    for (const auto& [value, shown] : cases) {
        SCOPED_TRACE(shown);
        LogCapture capture;
        // The same value must be escaped alike whether it is passed as std::string or as
        // std::string_view.
        logger.notice("Plist entfernt: {}, Backup: {}", value, std::string_view(value));
        // Passed as the whole message, with no arguments, the value is escaped as well.
        logger.error(value);
        // A single char argument goes through the same escaping.
        logger.error("Zeichen {}", '\n');
        const auto entries = capture.entries();
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].message, "Plist entfernt: " + shown + ", Backup: " + shown);
        EXPECT_EQ(entries[1].message, shown);
        EXPECT_EQ(entries[2].message, "Zeichen \\n");
    }
    // What reaches the outputs is the escaped line too.
    testing::internal::CaptureStderr();
    logger.notice("Label: {}", "a\nb");
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(output.ends_with("Label: a\\nb\n")) << output;
    // The only newline is the one that ends the line.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1);
}

TEST_F(LogTest, LongValuesAreCutAtACharacterBoundary) {
    setMinimumLogLevel(LogLevel::info);
    const Logger logger(kSubsystem, "helper");
    LogCapture capture;
    const std::string ascii(5000, 'a');
    // "ä" is two bytes: the cut falls inside the 513th and must not split it.
    const std::string umlauts = "x" + [] {
        std::string text;
        for (int i = 0; i < 1000; ++i) {
            text += "ä";
        }
        return text;
    }();
    // 5000 bytes exceed maxLoggedValueBytes, so the value keeps that many bytes, followed by an
    // ellipsis and its full size.
    logger.notice("Ausgabe: {} Ende", ascii);
    // The value is 2001 bytes in all: "x" plus 1000 two-byte characters. The kept 1023 bytes end
    // on a whole character, and width 3 changes nothing because the value is longer.
    logger.notice("Ausgabe: {:>3}|", umlauts);
    // Escaped, "ab\n" is four characters, so width 6 adds two spaces; padding the raw
    // three-character value would add three.
    logger.notice("kurz: {:>6}|", "ab\n");
    // The whole message has its own limit, maxLoggedMessageBytes, which is applied the same way.
    logger.notice(std::string(20000, 'b'));
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].message,
              "Ausgabe: " + std::string(maxLoggedValueBytes, 'a') + "… (5000 Bytes) Ende");
    EXPECT_EQ(entries[1].message, "Ausgabe: " + umlauts.substr(0, 1023) + "… (2001 Bytes)|");
    // Width and fill apply to the escaped value.
    EXPECT_EQ(entries[2].message, "kurz:   ab\\n|");
    EXPECT_EQ(entries[3].message, std::string(maxLoggedMessageBytes, 'b') + "… (20000 Bytes)");
}

TEST_F(LogTest, ConcurrentLoggingLosesNoLine) {
    setMinimumLogLevel(LogLevel::info);
    constexpr int threadCount = 8;
    constexpr int linesPerThread = 200;
    LogCapture capture;
    {
        // The jthreads join when this scope ends, so every line is written before the capture is
        // read.
        std::vector<std::jthread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([t] {
                // Giving each thread its own category lets the lines be grouped by writer below.
                const Logger logger(kSubsystem, "t" + std::to_string(t));
                for (int i = 0; i < linesPerThread; ++i) {
                    logger.info("{}", i);
                }
            });
        }
    }
    // Each thread's lines arrive complete and in the order that thread wrote them.
    std::map<std::string, std::vector<int>> byCategory;
    for (const auto& entry : capture.entries()) {
        byCategory[entry.category].push_back(std::stoi(entry.message));
    }
    // There must be exactly one category per thread, so no thread's lines went missing.
    ASSERT_EQ(byCategory.size(), static_cast<std::size_t>(threadCount));
    std::vector<int> expected(linesPerThread);
    for (int i = 0; i < linesPerThread; ++i) {
        expected[i] = i;
    }
    for (const auto& [category, lines] : byCategory) {
        EXPECT_EQ(lines, expected) << category;
    }
}

// What a process logged is on its stderr the moment the call returns: a process that is then killed
// (or crashes) keeps its last lines, also when its stderr was given a buffer of its own.
TEST(LogOfAKilledProcess, KeepsTheLinesWrittenBeforeTheKill) {
    // Runs the probe twice: once as it is, and once with --buffered, where the probe gives its
    // stderr a full buffer.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--buffered"}}) {
        const std::string mode = options.empty() ? "stderr as it is" : "stderr with a full buffer";
        int out[2];
        int err[2];
        // O_CLOEXEC keeps the pipes out of the child, except for the ends that dup2 places on its
        // stdout and stderr, which stay open across exec.
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<std::string> arguments{VELMORA_LOG_KILL_PROBE};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        // This is the only variable the child gets, and it sets the child's log level to info.
        char level[] = "VELMORA_LOG_LEVEL=info";
        char* environment[] = {level, nullptr};
        pid_t child = -1;
        // argv[0], taken from VELMORA_LOG_KILL_PROBE, is both the program spawned and its first
        // argument.
        const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        // The parent's write ends are closed first, so once the child dies its pipes report end of
        // file.
        ASSERT_EQ(spawned, 0) << VELMORA_LOG_KILL_PROBE;

        // The probe has logged both lines once it says so; then it dies without any say in it.
        char ready = 0;
        ssize_t got;
        // One byte on stdout signals that the probe has logged both lines; the read is retried
        // when a signal interrupts it.
        do {
            got = ::read(out[0], &ready, 1);
        } while (got < 0 && errno == EINTR);
        // Zero here would mean the probe closed stdout or exited before signalling.
        EXPECT_EQ(got, 1) << mode;
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must have died from the kill, not exited on its own.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << mode;

        std::string written;
        char chunk[4096];
        // Reads stderr to end of file; EINTR is retried, and any other error fails the test.
        while ((got = ::read(err[0], chunk, sizeof chunk)) != 0) {
            if (got < 0) {
                ASSERT_EQ(errno, EINTR);
                continue;
            }
            written.append(chunk, static_cast<std::size_t>(got));
        }
        ::close(out[0]);
        ::close(err[0]);
        // Both lines must be there in full and nothing else: first the notice, printed as
        // "default", then the error.
        const std::regex lines(
            R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] default \[de\.quenlid\.Velmora:migration\] )"
            R"(Erste Zeile vor dem Ende\n)"
            R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] error \[de\.quenlid\.Velmora:migration\] )"
            R"(Tessaloure hat sich nicht beendet – Daten nicht übernommen\n)");
        EXPECT_TRUE(std::regex_match(written, lines)) << mode << ":\n" << written;
    }
}

}  // namespace
}  // namespace velmora::support
