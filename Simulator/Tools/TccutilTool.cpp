/*
 * Simulates `tccutil reset`. It validates the three-argument form and checks the bundle identifier
 * against the simulated LaunchServices registry, ignoring ASCII case. It then deletes matching
 * rows from the console user's TCC.db, then from the system's. Databases that do not resolve or do
 * not exist are skipped, and the call still reports success.
 */
#include "Simulator/Tools/TccutilTool.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <filesystem>

#include "Platform/LaunchServices.hpp"
#include "Simulator/SystemTool.hpp"

namespace velmora::sim {

namespace {

constexpr const char* databaseInFolder = "/Library/Application Support/com.apple.TCC/TCC.db";

bool equalIgnoringASCIICase(const std::string& a, const std::string& b) {
    // ranges::equal is false on differing lengths, so "Com.Example" matches "com.example" but a
    // prefix never matches; only A–Z are folded.
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

bool isRegistered(const ToolCall& call, const std::string& bundleID) {
    // The registry is read anew on every call.
    const auto registry = platform::LaunchServicesRegistry::read(*call.systemRoot);
    return std::ranges::any_of(registry.applications,
                               [&](const auto& entry) { return equalIgnoringASCIICase(entry.first, bundleID); });
}

// Rows of bundle-identifier clients only (client_type 0): the tool resets by bundle identifier.
void deleteRows(const std::filesystem::path& database, const std::string& service, const std::string& bundleID) {
    std::error_code error;
    // A missing or non-regular database file counts as nothing to delete.
    if (!std::filesystem::is_regular_file(database, error)) {
        return;
    }
    // Open or statement failures throw SQLite::Exception, which run turns into the failure
    // message.
    SQLite::Database db(database.string(), SQLite::OPEN_READWRITE);
    // "All" is matched case-sensitively; any other service gets the prefix, so "Camera" deletes
    // rows of "kTCCServiceCamera".
    if (service == "All") {
        SQLite::Statement statement(db, "DELETE FROM access WHERE client = ? AND client_type = 0");
        statement.bind(1, bundleID);
        statement.exec();
        return;
    }
    SQLite::Statement statement(db, "DELETE FROM access WHERE service = ? AND client = ? AND client_type = 0");
    statement.bind(1, "kTCCService" + service);
    statement.bind(2, bundleID);
    statement.exec();
}

}  // namespace

int TccutilTool::run(const ToolCall& call) {
    if (call.arguments.size() != 3 || call.arguments[0] != "reset" || call.arguments[1].empty() ||
        call.arguments[2].empty()) {
        call.err << "Usage: tccutil reset SERVICE BUNDLE_ID\n";
        return SystemTool::exitUsage;
    }
    const std::string& service = call.arguments[1];
    const std::string& bundleID = call.arguments[2];
    // This check comes before any database is touched, so an unknown identifier deletes nothing.
    if (!isRegistered(call, bundleID)) {
        call.err << "tccutil: No such bundle identifier \"" << bundleID
                 << "\": The operation couldn’t be completed. (OSStatus error -10814.)\n";
        return 1;
    }
    const std::string home = call.systemRoot->homeDirectory();
    // User database first; a failure there returns before the system database is opened.
    for (const std::string& macPath : {home + databaseInFolder, std::string(databaseInFolder)}) {
        if (const auto host = call.systemRoot->resolve(macPath)) {
            try {
                deleteRows(*host, service, bundleID);
            } catch (const SQLite::Exception&) {
                call.err << "tccutil: Failed to reset " << service << " approval status for " << bundleID
                         << "\n";
                return 1;
            }
        }
    }
    // Printed even when neither database existed.
    call.out << "Successfully reset " << service << " approval status for " << bundleID << "\n";
    return 0;
}

}  // namespace velmora::sim
