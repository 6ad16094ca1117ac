/*
 * Fuzz entry points, one per input kind, each taking the raw bytes, viewing them as text and
 * handing them to a parser or reader from the application. Results are discarded and only the
 * error types each parser is expected to throw are caught, so any other exception, crash or
 * sanitizer report surfaces to the fuzzer. A few entries also check a property and call std::abort
 * when it fails: signatureRegistry compares two readers, and tccRows requires one grant per table
 * row. Entries that read files share the scratch folder from scratchRoot, which is built on first
 * use; tccRows fills it through writeAccessTable, settingsPlist through writeFile.
 */
#include "fuzz/FuzzEntries.hpp"

#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Ostrakit/Actions/ReceiptStore.hpp"
#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Ostrakit/AppMetadata/BundleNameReader.hpp"
#include "Ostrakit/History/ChangeEvent.hpp"
#include "Ostrakit/Leftovers/BundleIdentifierRules.hpp"
#include "Ostrakit/Records/ShebangLine.hpp"
#include "Ostrakit/Records/Snapshot.hpp"
#include "Ostrakit/Scanning/BTMSource.hpp"
#include "Ostrakit/Scanning/HomebrewCaskIndex.hpp"
#include "Ostrakit/Scanning/LaunchdPlist.hpp"
#include "Ostrakit/Scanning/LaunchdServiceProbe.hpp"
#include "Ostrakit/Scanning/SecurityParsers.hpp"
#include "Ostrakit/Scanning/SecurityProbe.hpp"
#include "Ostrakit/Scanning/SoftwareUpdatePreferences.hpp"
#include "Ostrakit/Scanning/TCCSource.hpp"
#include "Platform/CodeRequirement.hpp"
#include "Platform/CodeResources.hpp"
#include "Platform/HelperTransport.hpp"
#include "Platform/SignatureRegistryTables.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/UserDefaults.hpp"
#include "Support/CancellationError.hpp"
#include "Support/IdleCpus.hpp"
#include "Support/JsonCoding.hpp"
#include "Support/Log.hpp"
#include "Support/PlistValue.hpp"

namespace velmora::fuzz {

namespace {
// Views the bytes as characters without copying; the view is valid only while the caller's buffer
// lives.
std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Always returns at least one part, and every part points into `text`. For example, "a\tb\t" split
// on tab gives "a", "b" and a trailing empty part, while an empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

// A simulated Mac of this process's own, made once: a console user "anna" (this process's user id) and
// nothing else. The entries that read files write the input into it.
const std::filesystem::path& scratchRoot() {
    static const std::filesystem::path root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-fuzz-XXXXXX").string();
        // mkdtemp rewrites the X's in place, hence the mutable string; without the folder no
        // file-reading entry can run, so failure aborts.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        const std::filesystem::path folder(pattern);
        std::filesystem::create_directories(folder / ".simulator");
        std::filesystem::create_directories(folder / "Users/anna/Library/Preferences");
        std::filesystem::create_directories(folder / "Library/Application Support/com.apple.TCC");
        // The directory lists a single user whose uid is this process's own, so the files written
        // below belong to that user.
        std::ofstream(folder / ".simulator/directory.json")
            << R"({"consoleUser":"anna","users":[{"name":"anna","uid":)" << ::getuid() << "}]}";
        // Unreadable inputs are logged; a line for each would slow the run to a crawl.
        support::setMinimumLogLevel(support::LogLevel::fault);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchRoot(), ignored);
        });
        return folder;
    }();
    return root;
}

// Truncating ensures a shorter input fully replaces the previous run's file, and binary mode
// writes the bytes unchanged.
void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every client is someone unknown; the source's own work is what is fuzzed, not the resolver's.
class NobodyResolver final : public ostrakit::AppResolving {
  public:
    // Only the bundle ID and display name are set; every other identity field keeps its default.
    ostrakit::AppIdentity resolve(const std::string& bundleID) override {
        ostrakit::AppIdentity identity;
        identity.bundleID = bundleID;
        identity.displayName = bundleID;
        return identity;
    }
    ostrakit::AppIdentity resolvePath(const std::string& path) override {
        ostrakit::AppIdentity identity;
        identity.path = path;
        identity.displayName = path;
        return identity;
    }
};

// Quotes a name as an SQL identifier, doubling each embedded quote, so a"b becomes "a""b" and any
// column name, even an empty one, stays one identifier.
std::string quotedIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

// Writes the rows into a new access table; false when SQLite refuses the table itself.
bool writeAccessTable(const std::string& file, std::string_view input) {
    // Each run starts from an empty file; a missing file is not an error here.
    std::filesystem::remove(file);
    sqlite3* db = nullptr;
    // sqlite3_open can hand back a handle even when it fails, so the handle is closed on that path
    // too.
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> guard(db, &sqlite3_close);
    // The first line holds the tab-separated column names; each following line is one row in the
    // same order.
    const std::vector<std::string_view> lines = split(input, '\n');
    // front() always exists because split returns at least one part.
    const std::vector<std::string_view> columns = split(lines.front(), '\t');
    std::string create = "CREATE TABLE access (";
    std::string insert = "INSERT INTO access VALUES (";
    // The table and the insert are built in one loop so their counts agree: columns x and y give
    // CREATE TABLE access ("x", "y") and VALUES (?, ?).
    for (std::size_t index = 0; index < columns.size(); ++index) {
        create += (index > 0 ? ", " : "") + quotedIdentifier(columns[index]);
        insert += index > 0 ? ", ?" : "?";
    }
    // A scratch file: no journal and no waiting for the disk, which would only slow every run.
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    // A header SQLite rejects, such as two columns with the same name, ends the entry before the
    // reader runs.
    if (sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        return false;
    }
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statementGuard(statement,
                                                                                    &sqlite3_finalize);
    // A single transaction around every insert, rather than one commit per row; step results are
    // not checked, so a row SQLite refuses is simply left out.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    // A real table holds a few hundred rows; a million empty lines would only time the run out.
    constexpr std::size_t maxRows = 10'000;
    for (std::size_t line = 1; line < lines.size() && line <= maxRows; ++line) {
        const std::vector<std::string_view> fields = split(lines[line], '\t');
        for (std::size_t index = 0; index < columns.size(); ++index) {
            const int at = static_cast<int>(index) + 1;
            // A row shorter than the header gets NULL for its missing columns; fields beyond the
            // header's count are ignored.
            const std::string_view field = index < fields.size() ? fields[index] : "n";
            // The part after the two-character prefix, copied so strtoll and strtod get a
            // terminated string: "i:42" binds 42, and "r:x" binds 0.0 because nothing parses.
            const std::string rest(field.size() >= 2 ? field.substr(2) : std::string_view());
            if (field == "n") {
                sqlite3_bind_null(statement, at);
            } else if (field.starts_with("i:")) {
                sqlite3_bind_int64(statement, at, std::strtoll(rest.c_str(), nullptr, 10));
            } else if (field.starts_with("r:")) {
                sqlite3_bind_double(statement, at, std::strtod(rest.c_str(), nullptr));
            } else if (field.starts_with("b:")) {
                sqlite3_bind_blob(statement, at, rest.data(), static_cast<int>(rest.size()),
                                  SQLITE_TRANSIENT);
            } else {
                // Any other field is bound whole as text, prefix included, so "x:1" stays "x:1".
                sqlite3_bind_text(statement, at, field.data(), static_cast<int>(field.size()),
                                  SQLITE_TRANSIENT);
            }
        }
        sqlite3_step(statement);
        // Reset lets the statement run again; every column is bound again on the next row, so no
        // value carries over.
        sqlite3_reset(statement);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return true;
}
}  // namespace

int caskReceipt(const std::uint8_t* data, std::size_t size) {
    (void)ostrakit::HomebrewCaskIndex::appArtifacts(text(data, size));
    return 0;
}

// Runs the two readers on the same input and aborts unless both throw a JSON exception or both
// return equal results.
int signatureRegistry(const std::uint8_t* data, std::size_t size) {
    using velmora::platform::SignatureRegistryTables;
    const auto outcome = [&](auto read) -> std::pair<bool, std::optional<SignatureRegistryTables>> {
        try {
            return {true, read(text(data, size))};
        } catch (const nlohmann::json::exception&) {
            return {false, std::nullopt};
        }
    };
    // Comparing the pairs compares the success flag first and then the optional tables.
    if (outcome(SignatureRegistryTables::read) != outcome(SignatureRegistryTables::readWhole)) {
        std::abort();
    }
    return 0;
}

int caskConfig(const std::uint8_t* data, std::size_t size) {
    (void)ostrakit::HomebrewCaskIndex::appdir(text(data, size), "/Users/anna");
    return 0;
}

int launchctlOutput(const std::uint8_t* data, std::size_t size) {
    using Probe = ostrakit::LaunchdServiceProbe;
    (void)Probe::disabledServices(text(data, size));
    (void)Probe::loadedServices(text(data, size));
    (void)Probe::servicePath(text(data, size));
    return 0;
}

// Each record's program path is taken from its executable path when set, else from its URL, with
// the first app folder found, if any, as the second argument.
int btmDump(const std::uint8_t* data, std::size_t size) {
    using ostrakit::BTMSource;
    (void)BTMSource::hasRecordSections(text(data, size));
    const auto records = BTMSource::parseDump(text(data, size));
    const auto folders = BTMSource::appPaths(records);
    for (const auto& record : records) {
        (void)BTMSource::programPath(record.executablePath ? record.executablePath : record.url,
                                     folders.empty() ? std::nullopt : std::optional(folders.begin()->second));
    }
    return 0;
}

int securityOutput(const std::uint8_t* data, std::size_t size) {
    using P = ostrakit::SecurityParsers;
    // Every parser sees the same input; a parse error from one does not keep the others from
    // running.
    for (const auto parse : {&P::fileVault, &P::firewall, &P::systemIntegrity, &P::gatekeeper, &P::xprotect,
                             &P::mdmEnrollment}) {
        try {
            (void)parse(text(data, size));
        } catch (const ostrakit::SecurityParseError&) {
        }
    }
    return 0;
}

int softwareUpdatePreferences(const std::uint8_t* data, std::size_t size) {
    try {
        const auto preferences =
            ostrakit::SoftwareUpdatePreferences::parse(text(data, size), "/Library/Preferences/x.plist");
        (void)preferences.pendingUpdates(support::Date{0});
    } catch (const ostrakit::SecurityParseError&) {
    }
    return 0;
}

int propertyList(const std::uint8_t* data, std::size_t size) {
    // Only input that parses in one of the formats reaches the launchd decoder and the binary
    // round trip.
    if (const auto value = support::PlistValue::parseAnyFormat(text(data, size))) {
        (void)ostrakit::LaunchdPlist::decode(*value);
        // What is read must be writable again, unless it holds a text libplist cannot write.
        try {
            (void)value->serialize(support::PlistFormat::binary);
        } catch (const support::PlistError&) {
        }
    }
    return 0;
}

int stringsFile(const std::uint8_t* data, std::size_t size) {
    (void)ostrakit::BundleNameReader::parseDictionary(text(data, size));
    return 0;
}

// Feeds the input as a byte stream through a connected socket pair and reads it back as framed
// messages, each decoded both as a request and as a reply.
int helperFrames(const std::uint8_t* data, std::size_t size) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return 0;
    }
    // Small inputs fit the socket buffer, so one write before reading cannot block.
    const std::size_t written = size > 65536 ? 65536 : size;
    if (written > 0 && ::write(fds[1], data, written) < 0) {
        ::close(fds[1]);
        ::close(fds[0]);
        return 0;
    }
    ::close(fds[1]);
    platform::FramedSocket socket(fds[0]);
    try {
        // Reading stops at the first empty result or at the first transport error.
        while (const auto message = socket.receive()) {
            (void)platform::helperwire::decodeRequest(*message);
            (void)platform::helperwire::decodeReply(*message);
        }
    } catch (const platform::HelperTransportError&) {
    }
    return 0;
}

int tccRows(const std::uint8_t* data, std::size_t size) {
    using namespace ostrakit;
    const auto root = std::make_shared<const platform::SystemRoot>(scratchRoot());
    const TCCDatabaseLocation location = TCCDatabaseLocation::system();
    // location.path is absolute; dropping its leading slash makes the join land inside the scratch
    // root, since joining an absolute path replaces the left side.
    if (!writeAccessTable((scratchRoot() / location.path.substr(1)).string(), text(data, size))) {
        return 0;
    }
    const TCCDatabaseReader reader(root);
    try {
        const auto rows = reader.rows(location.path);
        const auto contribution =
            TCCSource(location, reader, std::make_shared<NobodyResolver>()).collect(std::stop_token());
        // Every row the reader returns must become exactly one grant in the source's contribution.
        if (contribution.grants.size() != rows.size()) {
            std::abort();
        }
    } catch (const TCCReadError&) {
    }
    return 0;
}

int receiptStore(const std::uint8_t* data, std::size_t size) {
    try {
        const auto entries = ostrakit::ReceiptStore::decode(text(data, size));
        // What was read can be written again.
        (void)ostrakit::ReceiptStore::encode(entries);
    } catch (const support::DecodingError&) {
    } catch (const support::EncodingError&) {
    }
    return 0;
}

// The text is parsed once; the same document is then tried as a snapshot and as a change event,
// each round-tripped on its own, so a failure in the first does not skip the second.
int storedHistory(const std::uint8_t* data, std::size_t size) {
    support::Json json;
    try {
        json = support::parseJsonText(text(data, size));
    } catch (const support::DecodingError&) {
        return 0;
    }
    try {
        const auto snapshot = support::decodeJson<ostrakit::Snapshot>(json);
        (void)support::toJsonText(support::encodeJson(snapshot));
    } catch (const support::DecodingError&) {
    } catch (const support::EncodingError&) {
    }
    try {
        const auto event = support::decodeJson<ostrakit::ChangeEvent>(json);
        (void)support::toJsonText(support::encodeJson(event));
    } catch (const support::DecodingError&) {
    } catch (const support::EncodingError&) {
    }
    return 0;
}

int settingsPlist(const std::uint8_t* data, std::size_t size) {
    const std::string suite = "de.quenlid.Velmora";
    // The input becomes the suite's preferences file inside the scratch user's Preferences folder.
    writeFile(scratchRoot() / "Users/anna/Library/Preferences" / (suite + ".plist"), text(data, size));
    // A new store each time: the one before may have seen a file with the same size and time.
    const platform::UserDefaults defaults(platform::SystemRoot(scratchRoot()), suite);
    for (const char* key : {"monitoringEnabled", "scanInterval", "notifications", "lastScan", ""}) {
        // Only keys that yield a value are serialized again; a value the binary writer cannot
        // express throws a PlistError, which is ignored.
        if (const auto value = defaults.object(key)) {
            try {
                (void)value->serialize(support::PlistFormat::binary);
            } catch (const support::PlistError&) {
            }
        }
    }
    return 0;
}

int codeRequirement(const std::uint8_t* data, std::size_t size) {
    try {
        // The parsed requirement is evaluated against one fixed record: an identifier, a generic
        // anchor, one certificate with two name fields and one extension, and a sandbox
        // entitlement.
        const auto requirement = platform::CodeRequirement::parse(text(data, size));
        platform::SignatureRecord record;
        record.identifier = "com.example.Fuzz";
        record.anchor = platform::SignatureRecord::Anchor::appleGeneric;
        record.certificates.push_back(
            {"Fuzz", {{"CN", "Fuzz"}, {"OU", "ABCDE12345"}}, {"1.2.840.113635.100.6.1.13"}});
        record.entitlements = support::Json{{"com.apple.security.app-sandbox", true}};
        (void)requirement.isSatisfiedBy(record);
    } catch (const platform::CodeRequirementError&) {
    }
    return 0;
}

int codeResources(const std::uint8_t* data, std::size_t size) {
    (void)platform::CodeResources::parse(text(data, size));
    return 0;
}

int scriptFirstLine(const std::uint8_t* data, std::size_t size) {
    // Only a script whose first line parses is checked for an env program name and an env
    // interpreter.
    if (const auto line = ostrakit::shebangLine(text(data, size))) {
        (void)ostrakit::envProgramName(line->interpreter, line->arguments);
        (void)ostrakit::isEnvCommand(line->interpreter);
    }
    return 0;
}

int groupContainerName(const std::uint8_t* data, std::size_t size) {
    (void)ostrakit::GroupContainerName::parse(text(data, size));
    return 0;
}

// The input is read as load-average text and its runnable-thread figure is discarded.
int loadavg(const std::uint8_t* data, std::size_t size) {
    (void)support::runnableThreadsIn(text(data, size));
    return 0;
}

}  // namespace velmora::fuzz
