#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::sim {

// One row of a TCC database's access table, with the column values macOS writes.
struct TCCGrant {
    enum class ClientType : std::int64_t { bundleIdentifier = 0, path = 1 };
    // auth_value as macOS stores it.
    enum class AuthValue : std::int64_t { denied = 0, unknown = 1, allowed = 2, limited = 3 };
    // auth_reason: why the value was set (user consent at a prompt, set in System Settings, MDM…).
    enum class AuthReason : std::int64_t {
        error = 1,
        userConsent = 2,
        userSet = 3,
        systemSet = 4,
        servicePolicy = 5,
        mdmPolicy = 6,
    };

    std::string service;
    std::string client;
    ClientType clientType = ClientType::bundleIdentifier;
    AuthValue authValue = AuthValue::allowed;
    AuthReason authReason = AuthReason::userConsent;
    std::int64_t authVersion = 1;
    // A code requirement blob; absent writes NULL. csreqFor() makes one that looks like macOS's.
    std::optional<std::string> csreq;
    std::optional<std::int64_t> policyId;
    // For Apple-events grants: the target app (indirect_object_identifier, type 0 = bundle id).
    // Without one the column holds "UNUSED", as macOS writes it, so the primary key stays unique.
    std::optional<std::string> indirectObject;
    std::int64_t flags = 0;
    // Seconds since 1970-01-01, as macOS stores last_modified.
    std::int64_t lastModified = 0;

    // platform::requirementBlob of the requirement text.
    static std::string csreqFor(const std::string& requirementText);
};

class TCCDatabaseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A TCC database file with the schema of macOS: the access table with its primary key and the small
// tables around it (admin with the schema version, policies, active_policy, access_overrides,
// expired). Written only with bound parameters.
class TCCDatabase {
  public:
    // The column list of the access table, in table order.
    static const std::vector<std::string>& accessColumns();

    // Creates the file with its schema when missing; an existing file is left as it is.
    static void create(const std::filesystem::path& file);
    // Inserts all rows in one transaction; a row with the same primary key replaces the old one.
    // Throws TCCDatabaseError.
    static void insert(const std::filesystem::path& file, const std::vector<TCCGrant>& grants);
};

}  // namespace velmora::sim
